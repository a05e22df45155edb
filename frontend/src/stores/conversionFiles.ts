// The conversion store's file list: files added by dialog, drop or start-up, what was refused
// and why, and what the listed formats can become. Part of useConversionStore.
import { computed, ref } from 'vue'
import { api } from '../bridge/api'
import { onEvent, windowControls } from '../bridge/desktop'
import type { Described, FileInfo, Refusal } from '../bridge/types'
import type { pairAndOptions } from './conversionOptions'

export const PAIR_REFUSED = 'PAIR_REFUSED'

// What the desktop shell reports while files are dragged over the window and dropped on it:
// full paths and the pointer position in page coordinates.
export interface ShellDropHandlers {
  dragging(x: number, y: number): void
  left(): void
  dropped(paths: string[], x: number, y: number): void
}

export function fileList(pair: ReturnType<typeof pairAndOptions>) {
  const { supportedFormats, sourceFormat, targetFormat, offers } = pair
  const selectedFiles = ref<FileInfo[]>([])
  // What the last drop or dialog did not add.
  const refusals = ref<Refusal[]>([])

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
      pair.dropUnofferedTarget()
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
      const r = await api.describeFiles(paths)
      if (r.success && r.data) takeDescribed(r.data)
    } catch (e) {
      console.error('Failed to describe files:', e)
    }
  }

  // The shell's file dialog; a cancelled dialog adds nothing.
  async function browseFiles() {
    try {
      const r = await api.selectFiles()
      if (r.success && r.data) await addPaths(r.data.map((f) => f.path))
    } catch (e) {
      console.error('Select files failed:', e)
    }
  }

  // A folder dialog: the files inside the chosen folder are added.
  async function browseFolder() {
    try {
      const r = await api.selectInputFolder()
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
    if (wasEmpty && first && sourceFormat.value !== first.format) await pair.setSourceFormat(first.format)
  }

  // Subscribes to "filesOpened" and tells the shell the page listens; returns the unsubscribe
  // function.
  function watchOpenedFiles(): () => void {
    const stop = onEvent('filesOpened', (p) => p && openFiles(p.paths ?? []))
    windowControls.ready()
    return stop
  }

  // Subscribes to the shell's drag and drop events; returns the unsubscribe function.
  function watchShellDrops(h: ShellDropHandlers): () => void {
    const stops = [
      onEvent('filesDropped', (p) => p && h.dropped(p.paths ?? [], p.x, p.y)),
      onEvent('filesDragging', (p) => p && h.dragging(p.x, p.y)),
      onEvent('filesDragLeft', () => h.left()),
    ]
    return () => stops.forEach((stop) => stop())
  }

  // The added folders of the listed files, in list order: sent with the files when the folder
  // structure is kept, so that each output keeps its file's place under its folder.
  function addedFolders(): string[] {
    return [...new Set(selectedFiles.value.map((f) => f.folder).filter((d): d is string => !!d))]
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
      pair.setSourceFormat(selectedFiles.value[0].format)
    }
  }

  // Removes the files the chosen target cannot be made from; the chosen pair stays.
  function removeBlockedFiles() {
    const blocked = new Set(blockedFiles.value.map((f) => f.path))
    selectedFiles.value = selectedFiles.value.filter((f) => !blocked.has(f.path))
  }

  return {
    selectedFiles,
    refusals,
    hasFiles,
    listedFormats,
    sharedTargets,
    blockedFiles,
    addFiles,
    addPaths,
    browseFiles,
    browseFolder,
    addDroppedFiles,
    dismissRefusals,
    openFiles,
    watchOpenedFiles,
    watchShellDrops,
    addedFolders,
    clearFiles,
    removeFile,
    removeBlockedFiles,
  }
}
