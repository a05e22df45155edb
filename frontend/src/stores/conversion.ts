import { defineStore } from 'pinia'
import { computed, shallowReadonly, type Ref } from 'vue'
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

  // State is read-only outside: views and other stores change it through the actions. Helpers
  // the parts share among themselves (offers, dropUnofferedTarget, addedFolders) stay inside.
  // Only the refs are locked (a value cannot be replaced from outside), so the records keep
  // their own types where they are passed on.
  const readonly = <T>(r: Ref<T>) => shallowReadonly(r)
  return {
    supportedFormats: readonly(supportedFormats),
    sourceFormat: readonly(sourceFormat),
    targetFormat: readonly(targetFormat),
    outputDirectory: readonly(pair.outputDirectory),
    besideInput: readonly(pair.besideInput),
    keepStructure: readonly(pair.keepStructure),
    overwriteExisting: readonly(pair.overwriteExisting),
    conversionOptions: readonly(pair.conversionOptions),
    conversionOptionsValues: readonly(pair.conversionOptionsValues),
    selectedFiles: readonly(files.selectedFiles),
    refusals: readonly(files.refusals),
    currentTaskID: readonly(task.currentTaskID),
    conversionProgress: readonly(task.conversionProgress),
    progressReceivedAt: readonly(task.progressReceivedAt),
    isConverting: readonly(task.isConverting),
    hasFiles,
    listedFormats,
    sharedTargets,
    blockedFiles,
    hasOutput,
    startBlocker,
    canStartConversion,
    loadSupportedFormats: pair.loadSupportedFormats,
    setSourceFormat: pair.setSourceFormat,
    setTargetFormat: pair.setTargetFormat,
    loadConversionOptions: pair.loadConversionOptions,
    setConversionOptions: pair.setConversionOptions,
    setOverwriteExisting: pair.setOverwriteExisting,
    selectOutputDirectory: pair.selectOutputDirectory,
    setBesideInput: pair.setBesideInput,
    setKeepStructure: pair.setKeepStructure,
    openOutputFolder: pair.openOutputFolder,
    addFiles: files.addFiles,
    addPaths: files.addPaths,
    browseFiles: files.browseFiles,
    browseFolder: files.browseFolder,
    addDroppedFiles: files.addDroppedFiles,
    dismissRefusals: files.dismissRefusals,
    openFiles: files.openFiles,
    watchOpenedFiles: files.watchOpenedFiles,
    watchShellDrops: files.watchShellDrops,
    clearFiles: files.clearFiles,
    removeFile: files.removeFile,
    removeBlockedFiles: files.removeBlockedFiles,
    startConversion: task.startConversion,
    cancelConversion: task.cancelConversion,
    errorDetails: task.errorDetails,
    followProgress: task.followProgress,
    updateProgress: task.updateProgress,
    startedElsewhere: task.startedElsewhere,
    closeProgress: task.closeProgress,
  }
})
