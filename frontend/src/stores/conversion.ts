import { defineStore } from 'pinia'
import { computed } from 'vue'
import type { ConversionRequest } from '../bridge/types'
import { fileList } from './conversionFiles'
import { pairAndOptions } from './conversionOptions'
import { runningTask } from './conversionTask'

export type {
  ConversionOption,
  ConversionProgress,
  FileInfo,
  FileStatus,
  Refusal,
  SelectOption,
} from '../bridge/types'
export { PAIR_REFUSED, type ShellDropHandlers } from './conversionFiles'
export { StartError, isFinalStatus } from './conversionTask'

// Why Start cannot run now, in the order the user meets them; '' when it can.
export type StartBlocker = '' | 'noFiles' | 'noPair' | 'noSharedTarget' | 'blockedFiles' | 'noFolder'

// One conversion from the page: the pair and its options (conversionOptions.ts), the listed
// files (conversionFiles.ts) and the running task (conversionTask.ts), joined here by what Start
// needs from all three.
export const useConversionStore = defineStore('conversion', () => {
  const pair = pairAndOptions()
  const files = fileList(pair)
  const { sourceFormat, targetFormat, supportedFormats } = pair
  const { hasFiles, listedFormats, sharedTargets, blockedFiles } = files

  const canStartConversion = computed(
    () => hasFiles.value && targetFormat.value !== '' && sourceFormat.value !== '' && blockedFiles.value.length === 0,
  )
  const hasOutput = computed(() => pair.besideInput.value || pair.outputDirectory.value !== '')
  const startBlocker = computed<StartBlocker>(() => {
    if (!hasFiles.value) return 'noFiles'
    if (listedFormats.value.length > 1 && supportedFormats.value.length > 0 && sharedTargets.value.length === 0) {
      return 'noSharedTarget'
    }
    if (!sourceFormat.value || !targetFormat.value) return 'noPair'
    if (blockedFiles.value.length > 0) return 'blockedFiles'
    if (!hasOutput.value) return 'noFolder'
    return ''
  })

  function nextRequest(): ConversionRequest | null {
    if (!canStartConversion.value) return null
    const keep = pair.keepStructure.value
    return {
      files: files.selectedFiles.value.map((f) => f.path),
      targetFormat: targetFormat.value,
      outputDir: pair.besideInput.value ? '' : pair.outputDirectory.value,
      besideInput: pair.besideInput.value,
      options: pair.conversionOptionsValues.value,
      overwrite: pair.overwriteExisting.value,
      keepStructure: keep,
      folders: keep ? files.addedFolders() : [],
    }
  }

  const task = runningTask(nextRequest)

  // Helpers the parts share among themselves stay inside.
  const { offers: _offers, dropUnofferedTarget: _drop, ...pairApi } = pair
  const { addedFolders: _folders, ...filesApi } = files
  return { ...pairApi, ...filesApi, ...task, hasOutput, startBlocker, canStartConversion }
})
