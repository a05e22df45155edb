import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { invoke, onEvent, windowControls, type AppError } from '../bridge/desktop'
import type { PairEntry } from '../utils/format'
import { useHistoryStore } from './history'

export interface FileInfo {
  path: string
  name: string
  size: number
  format: string
}

export interface SelectOption {
  value: unknown
  labelKey: string
}

export interface ConversionOption {
  key: string
  type: string
  labelKey: string
  descKey: string
  defaultValue: unknown
  required: boolean
  min?: number
  max?: number
  options?: SelectOption[]
  validation?: string
}

export interface FileStatus {
  inputPath: string
  outputPath?: string
  status: string
  progress: number
  error?: string
  // A stable code ("ERR_FFMPEG_FAILED") and its parameters, which the catalogue turns into words.
  errorCode?: string
  errorParams?: Record<string, unknown>
  size?: number
}

export interface ConversionProgress {
  taskId: string
  status: string
  totalFiles: number
  completedFiles?: number
  successCount: number
  failedCount: number
  currentFile?: string
  overallProgress: number
  files?: FileStatus[]
  message?: string
  cancelledCount?: number
  // The running files' own percentages counted in: what the main bar follows.
  weightedProgress?: number
  elapsedMs?: number
  // Left out while it cannot be estimated and once the task has ended.
  remainingMs?: number
  startTime?: string
  endTime?: string
}

// A refused start: the Result's coded error, or the failure of the call itself.
export class StartError extends Error {
  constructor(
    readonly appError: AppError | undefined,
    readonly cause?: unknown,
  ) {
    super(appError ? appError.code : String(cause))
  }
}

// What the desktop shell reports while files are dragged over the window and dropped on it:
// full paths and the pointer position in page coordinates.
export interface ShellDropHandlers {
  dragging(x: number, y: number): void
  left(): void
  dropped(paths: string[], x: number, y: number): void
}

const FINAL = ['completed', 'failed', 'cancelled']

export function isFinalStatus(status: string | undefined): boolean {
  return FINAL.includes(status ?? '')
}

// A path the list did not take, with why: an engine code (ERR_UNSUPPORTED_FORMAT,
// ERR_FILE_NOT_FOUND, ERR_FOLDER_EMPTY ...) or PAIR_REFUSED when the chosen pair cannot take it.
export interface Refusal {
  path: string
  code: string
  params?: Record<string, unknown>
}
export const PAIR_REFUSED = 'PAIR_REFUSED'

interface Described {
  files: FileInfo[]
  refused: Refusal[]
}

// Why Start cannot run now, in the order the user meets them; '' when it can.
export type StartBlocker = '' | 'noFiles' | 'noPair' | 'noSharedTarget' | 'blockedFiles' | 'noFolder'

// The output folder and its mode, kept in the page's storage for the next start.
const OUTPUT_DIR_KEY = 'output_directory'
const BESIDE_INPUT_KEY = 'output_beside_input'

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

export const useConversionStore = defineStore('conversion', () => {
  const supportedFormats = ref<PairEntry[]>([])
  const selectedFiles = ref<FileInfo[]>([])
  const sourceFormat = ref('')
  const targetFormat = ref('')
  const outputDirectory = ref(stored(OUTPUT_DIR_KEY))
  // Each output goes into its input's own folder instead of outputDirectory.
  const besideInput = ref(stored(BESIDE_INPUT_KEY) === 'true')
  // What the last drop or dialog did not add.
  const refusals = ref<Refusal[]>([])
  // Replace files of the same name in the output folder instead of keeping both.
  const overwriteExisting = ref(false)
  const conversionOptions = ref<ConversionOption[]>([])
  const conversionOptionsValues = ref<Record<string, unknown>>({})
  const currentTaskID = ref('')
  // Replaced whole by every event (a thousand files each time): no deep reactivity needed.
  const conversionProgress = shallowRef<ConversionProgress | null>(null)
  // When the shown snapshot arrived (page clock), so the elapsed time can tick between events.
  const progressReceivedAt = ref(0)
  const isConverting = ref(false)

  const hasFiles = computed(() => selectedFiles.value.length > 0)
  // The formats of the listed files, in list order.
  const listedFormats = computed(() => [...new Set(selectedFiles.value.map((f) => f.format))])
  // The targets every listed format converts to, sorted.
  const sharedTargets = computed(() => {
    const [first, ...rest] = listedFormats.value
    if (first === undefined) return []
    const targetsOf = (from: string) => new Set(supportedFormats.value.filter((p) => p.from === from).map((p) => p.to))
    let shared = targetsOf(first)
    for (const f of rest) {
      const t = targetsOf(f)
      shared = new Set([...shared].filter((x) => t.has(x)))
    }
    return [...shared].sort()
  })
  // Listed files the chosen target cannot be made from (after a pair of another source was
  // chosen). Unknown until the pairs are loaded.
  const blockedFiles = computed(() => {
    if (!targetFormat.value || supportedFormats.value.length === 0) return []
    return selectedFiles.value.filter((f) => !offers(f.format, targetFormat.value))
  })
  const canStartConversion = computed(
    () => hasFiles.value && targetFormat.value !== '' && sourceFormat.value !== '' && blockedFiles.value.length === 0,
  )
  const hasOutput = computed(() => besideInput.value || outputDirectory.value !== '')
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
      const r = await invoke<PairEntry[]>('GetSupportedFormats')
      if (r.success && r.data) supportedFormats.value = r.data
    } catch (e) {
      console.error('Failed to load supported formats:', e)
    }
  }

  // Appends the files not already in the list (by path).
  function addFiles(files: FileInfo[]) {
    const known = new Set(selectedFiles.value.map((f) => f.path))
    for (const f of files ?? []) {
      if (known.has(f.path)) continue
      known.add(f.path)
      selectedFiles.value.push(f)
    }
    if (selectedFiles.value.length > 0 && sourceFormat.value === '') {
      sourceFormat.value = selectedFiles.value[0].format
      dropUnofferedTarget()
    }
  }

  // Takes what the engine described: files the chosen pair cannot take are refused with the rest
  // (a pair counts as chosen once both formats are set); repeats are left out without a word.
  function takeDescribed(d: Described) {
    const refused = [...(d.refused ?? [])]
    const accepted: FileInfo[] = []
    const pairChosen = sourceFormat.value !== '' && targetFormat.value !== '' && supportedFormats.value.length > 0
    for (const f of d.files ?? []) {
      if (pairChosen && !offers(f.format, targetFormat.value)) {
        refused.push({ path: f.path, code: PAIR_REFUSED, params: { to: targetFormat.value } })
      } else {
        accepted.push(f)
      }
    }
    addFiles(accepted)
    refusals.value = refused
  }

  // Files and folders of one drop or dialog, described by the engine in one call; a failed call
  // adds nothing.
  async function addPaths(paths: string[]) {
    if (paths.length === 0) return
    try {
      const r = await invoke<Described>('DescribeFiles', paths)
      if (r.success && r.data) takeDescribed(r.data)
    } catch (e) {
      console.error('Failed to describe files:', e)
    }
  }

  // The shell's file dialog; a cancelled dialog adds nothing.
  async function browseFiles() {
    try {
      const r = await invoke<FileInfo[]>('SelectFiles')
      if (r.success && r.data) await addPaths(r.data.map((f) => f.path))
    } catch (e) {
      console.error('Select files failed:', e)
    }
  }

  // A folder dialog: the files inside the chosen folder are added.
  async function browseFolder() {
    try {
      const r = await invoke<string>('SelectInputFolder')
      if (r.success && r.data) await addPaths([r.data])
    } catch (e) {
      console.error('Select folder failed:', e)
    }
  }

  async function addDroppedFiles(paths: string[]) {
    await addPaths(paths)
  }

  function dismissRefusals() {
    refusals.value = []
  }

  // Files the program was started with, or that a later start handed over. When they arrive in
  // an empty list, the first file's format becomes the source, so the pair's targets show.
  async function openFiles(paths: string[]) {
    const wasEmpty = selectedFiles.value.length === 0
    await addDroppedFiles(paths)
    const first = selectedFiles.value[0]
    if (wasEmpty && first && sourceFormat.value !== first.format) await setSourceFormat(first.format)
  }

  // Subscribes to "filesOpened" and tells the shell the page listens; returns the unsubscribe
  // function.
  function watchOpenedFiles(): () => void {
    const stop = onEvent<{ paths: string[] }>('filesOpened', (p) => p && openFiles(p.paths ?? []))
    windowControls.ready()
    return stop
  }

  // Subscribes to the shell's drag and drop events; returns the unsubscribe function.
  function watchShellDrops(h: ShellDropHandlers): () => void {
    const stops = [
      onEvent<{ paths: string[]; x: number; y: number }>('filesDropped', (p) => p && h.dropped(p.paths ?? [], p.x, p.y)),
      onEvent<{ x: number; y: number }>('filesDragging', (p) => p && h.dragging(p.x, p.y)),
      onEvent('filesDragLeft', () => h.left()),
    ]
    return () => stops.forEach((stop) => stop())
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
      const r = await invoke<ConversionOption[]>('GetConversionOptions', from, to)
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

  async function selectOutputDirectory() {
    try {
      const r = await invoke<string>('SelectOutputDirectory')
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

  // Rejects with a StartError when the back end refuses or the call fails.
  async function startConversion() {
    if (!canStartConversion.value) return
    const request = {
      files: selectedFiles.value.map((f) => f.path),
      targetFormat: targetFormat.value,
      outputDir: besideInput.value ? '' : outputDirectory.value,
      besideInput: besideInput.value,
      options: conversionOptionsValues.value,
      overwrite: overwriteExisting.value,
    }
    let r
    starting++
    try {
      r = await invoke<{ taskId: string }>('StartConversion', request)
    } catch (e) {
      console.error('Failed to start conversion:', e)
      throw new StartError(undefined, e)
    } finally {
      starting--
    }
    const early = earlySnapshots
    if (starting === 0) earlySnapshots = new Map()
    if (r.success && r.data) {
      showTask(r.data.taskId, request.files)
      isConverting.value = true
      // A short task may have sent every event before its identifier came back.
      const seen = early.get(r.data.taskId)
      if (seen) updateProgress(seen)
      return
    }
    console.error('Failed to start conversion:', r.error)
    throw new StartError(r.error)
  }

  // A new task's card, shown at once: every file waiting, Cancel offered.
  function showTask(taskId: string, files: string[]) {
    currentTaskID.value = taskId
    conversionProgress.value = {
      taskId,
      status: 'running',
      totalFiles: files.length,
      successCount: 0,
      failedCount: 0,
      overallProgress: 0,
      files: files.map((inputPath) => ({ inputPath, status: 'pending', progress: 0 })),
    }
    progressReceivedAt.value = Date.now()
  }

  async function cancelConversion() {
    if (!currentTaskID.value) return
    try {
      await invoke('CancelConversion', currentTaskID.value)
      isConverting.value = false
    } catch (e) {
      console.error('Failed to cancel conversion:', e)
    }
  }

  // Opens the chosen output folder in the system's file manager.
  async function openOutputFolder() {
    if (!outputDirectory.value) {
      console.log('No output directory set')
      return
    }
    try {
      await invoke('OpenOutputFolder', outputDirectory.value)
    } catch (e) {
      console.error('Failed to open output folder:', e)
    }
  }

  // The full text behind a failed file's short error (the outside program's whole output), or
  // null when the engine has none for it.
  async function errorDetails(taskId: string, index: number): Promise<string | null> {
    try {
      const r = await invoke<{ details?: string }>('GetFileErrorDetails', taskId, index)
      return r.success && r.data?.details ? r.data.details : null
    } catch (e) {
      console.error('Failed to get error details:', e)
      return null
    }
  }

  // Feeds the engine's progress events into updateProgress; returns the unsubscribe function.
  function followProgress(): () => void {
    return onEvent<ConversionProgress>('conversionProgress', (p) => updateProgress(p))
  }

  // Starts in flight, and the snapshots that arrived meanwhile (the latest of each task): the
  // answer with the new task's identifier may come after its first, or even its last, event.
  let starting = 0
  let earlySnapshots = new Map<string, ConversionProgress>()
  // Tasks whose final snapshot was shown; nothing they send later counts.
  const endedTasks = new Set<string>()
  // Tasks the page took up without having started them (see updateProgress).
  const takenUpTasks = new Set<string>()
  const startedElsewhere = (id: string) => takenUpTasks.has(id)

  // Only the task the page shows moves its card: a late event of a cancelled task must not
  // overwrite the next task's card or end its "converting" state. A task the page did not start
  // is taken up only while none of its own runs. An ended task stays ended.
  function updateProgress(snapshot: ConversionProgress) {
    if (!snapshot || typeof snapshot !== 'object') return
    const id = snapshot.taskId
    if (endedTasks.has(id)) {
      // Files still stopping after the end may report; the task's end state stays as shown.
      const shown = conversionProgress.value
      if (shown?.taskId === id) conversionProgress.value = { ...snapshot, status: shown.status }
      return
    }
    if (id !== currentTaskID.value) {
      if (starting > 0) {
        earlySnapshots.set(id, snapshot)
        return
      }
      if (isConverting.value) return
      takenUpTasks.add(id)
      currentTaskID.value = id
    }
    conversionProgress.value = snapshot
    progressReceivedAt.value = Date.now()
    if (isFinalStatus(snapshot.status)) {
      endedTasks.add(id)
      isConverting.value = false
      // The ended task belongs at the top of the history now, without a Refresh.
      useHistoryStore().showNewTask(id)
    }
  }

  function closeProgress() {
    conversionProgress.value = null
    isConverting.value = false
  }

  function clearFiles() {
    selectedFiles.value = []
    sourceFormat.value = ''
    refusals.value = []
  }

  // When the last file of the source format goes while others stay, the first file's format
  // becomes the source.
  function removeFile(index: number) {
    const [gone] = selectedFiles.value.splice(index, 1)
    if (selectedFiles.value.length === 0) {
      sourceFormat.value = ''
      return
    }
    if (gone && gone.format === sourceFormat.value && !listedFormats.value.includes(gone.format)) {
      setSourceFormat(selectedFiles.value[0].format)
    }
  }

  // Removes the files the chosen target cannot be made from; the chosen pair stays.
  function removeBlockedFiles() {
    const blocked = new Set(blockedFiles.value.map((f) => f.path))
    selectedFiles.value = selectedFiles.value.filter((f) => !blocked.has(f.path))
  }

  return {
    supportedFormats,
    selectedFiles,
    sourceFormat,
    targetFormat,
    outputDirectory,
    besideInput,
    refusals,
    listedFormats,
    sharedTargets,
    blockedFiles,
    hasOutput,
    startBlocker,
    overwriteExisting,
    conversionOptions,
    conversionOptionsValues,
    currentTaskID,
    conversionProgress,
    progressReceivedAt,
    isConverting,
    hasFiles,
    canStartConversion,
    loadSupportedFormats,
    addFiles,
    browseFiles,
    browseFolder,
    addPaths,
    addDroppedFiles,
    dismissRefusals,
    removeBlockedFiles,
    setBesideInput,
    watchShellDrops,
    openFiles,
    watchOpenedFiles,
    setSourceFormat,
    setTargetFormat,
    loadConversionOptions,
    setConversionOptions,
    selectOutputDirectory,
    startConversion,
    cancelConversion,
    openOutputFolder,
    errorDetails,
    followProgress,
    updateProgress,
    startedElsewhere,
    closeProgress,
    clearFiles,
    removeFile,
  }
})
