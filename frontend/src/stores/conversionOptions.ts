// The conversion store's pair and options: the engine's pairs, the chosen source and target, the
// pair's options with their values, and where the outputs go. Part of useConversionStore.
import { ref } from 'vue'
import { api } from '../bridge/api'
import type { ConversionOption, PairEntry } from '../bridge/types'

// The output folder and its mode, kept in the page's storage for the next start.
const OUTPUT_DIR_KEY = 'output_directory'
const BESIDE_INPUT_KEY = 'output_beside_input'
const KEEP_STRUCTURE_KEY = 'keep_folder_structure'

function stored(key: string): string {
  try {
    return localStorage.getItem(key) ?? ''
  } catch {
    return ''
  }
}

function store(key: string, value: string) {
  try {
    localStorage.setItem(key, value)
  } catch (e) {
    console.error('Failed to store setting:', e)
  }
}

export function pairAndOptions() {
  const supportedFormats = ref<PairEntry[]>([])
  const sourceFormat = ref('')
  const targetFormat = ref('')
  const outputDirectory = ref(stored(OUTPUT_DIR_KEY))
  // Each output goes into its input's own folder instead of outputDirectory.
  const besideInput = ref(stored(BESIDE_INPUT_KEY) === 'true')
  // Files from an added folder go into the same sub-folders of the output folder.
  const keepStructure = ref(stored(KEEP_STRUCTURE_KEY) === 'true')
  // Replace files of the same name in the output folder instead of keeping both.
  const overwriteExisting = ref(false)
  const conversionOptions = ref<ConversionOption[]>([])
  const conversionOptionsValues = ref<Record<string, unknown>>({})

  // Options requests may overlap when the pair changes quickly; only the newest may fill the
  // options.
  let optionsRequest = 0

  function offers(from: string, to: string) {
    return supportedFormats.value.some((p) => p.from === from && p.to === to)
  }

  // A target the new source cannot convert to is dropped rather than left selected.
  function dropUnofferedTarget() {
    if (targetFormat.value && sourceFormat.value && supportedFormats.value.length > 0 &&
        !offers(sourceFormat.value, targetFormat.value)) {
      targetFormat.value = ''
    }
  }

  async function loadSupportedFormats() {
    try {
      const r = await api.getSupportedFormats()
      if (r.success && r.data) supportedFormats.value = r.data
    } catch (e) {
      console.error('Failed to load supported formats:', e)
    }
  }

  async function setSourceFormat(format: string) {
    sourceFormat.value = format
    dropUnofferedTarget()
    await loadConversionOptions()
  }

  async function setTargetFormat(format: string) {
    targetFormat.value = format
    await loadConversionOptions()
  }

  async function loadConversionOptions() {
    const request = ++optionsRequest
    const from = sourceFormat.value
    const to = targetFormat.value
    if (!from || !to) {
      conversionOptions.value = []
      return
    }
    try {
      const r = await api.getConversionOptions(from, to)
      if (request !== optionsRequest) return
      if (r.success && r.data) {
        conversionOptions.value = r.data
        const values: Record<string, unknown> = {}
        for (const o of r.data) values[o.key] = o.defaultValue
        conversionOptionsValues.value = values
      }
    } catch (e) {
      console.error('Failed to load conversion options:', e)
    }
  }

  function setConversionOptions(values: Record<string, unknown>) {
    conversionOptionsValues.value = values
  }

  function setOverwriteExisting(on: boolean) {
    overwriteExisting.value = on
  }

  async function selectOutputDirectory() {
    try {
      const r = await api.selectOutputDirectory()
      if (r.success && r.data) {
        outputDirectory.value = r.data
        setBesideInput(false)
        store(OUTPUT_DIR_KEY, r.data)
      }
    } catch (e) {
      console.error('Failed to select output directory:', e)
    }
  }

  function setBesideInput(on: boolean) {
    besideInput.value = on
    store(BESIDE_INPUT_KEY, on ? 'true' : 'false')
  }

  function setKeepStructure(on: boolean) {
    keepStructure.value = on
    store(KEEP_STRUCTURE_KEY, on ? 'true' : 'false')
  }

  // Opens the chosen output folder in the system's file manager.
  async function openOutputFolder() {
    if (!outputDirectory.value) {
      console.log('No output directory set')
      return
    }
    try {
      await api.openOutputFolder(outputDirectory.value)
    } catch (e) {
      console.error('Failed to open output folder:', e)
    }
  }

  return {
    supportedFormats,
    sourceFormat,
    targetFormat,
    outputDirectory,
    besideInput,
    keepStructure,
    overwriteExisting,
    conversionOptions,
    conversionOptionsValues,
    offers,
    dropUnofferedTarget,
    loadSupportedFormats,
    setSourceFormat,
    setTargetFormat,
    loadConversionOptions,
    setConversionOptions,
    setOverwriteExisting,
    selectOutputDirectory,
    setBesideInput,
    setKeepStructure,
    openOutputFolder,
  }
}
