// The shapes the engine sends and takes over the bridge, as its JSON forms spell them.

export interface AppError {
  code: string
  params?: Record<string, unknown>
}

export interface Result<T = unknown> {
  success: boolean
  data?: T
  error?: AppError
}

// The native dialogs' titles in the page's language.
export interface DialogTitles {
  selectFiles: string
  selectOutputDirectory: string
}

// One conversion pair. Its category and icon are those of the converter that does the work, so a
// pair whose two sides are of different categories (mp4 -> mp3, md -> epub) is listed under the
// converter's (video, ebook).
export interface PairEntry {
  from: string
  to: string
  category: string
  icon: string
  // The outside program the pair runs; absent for pairs the engine converts in process.
  tool?: string
}

// One format record of the engine, one per id. A format that several categories register
// ("txt" by text re-encoding and by ebooks, "gif" by images and by videos) comes with the record
// registered last.
export interface FormatRecord {
  id: string
  name: string
  category: string
  categoryKey: string
  descriptionKey: string
  // With their dot: ".jpg", ".jpeg".
  extensions: string[]
  canConvertTo: string[]
  icon: string
}

export interface FileInfo {
  path: string
  name: string
  size: number
  format: string
  // The added folder the file was found in, when it came with one.
  folder?: string
}

// A path the list did not take, with why: an engine code (ERR_UNSUPPORTED_FORMAT,
// ERR_FILE_NOT_FOUND, ERR_FOLDER_EMPTY ...) or PAIR_REFUSED when the chosen pair cannot take it.
export interface Refusal {
  path: string
  code: string
  params?: Record<string, unknown>
}

export interface Described {
  files: FileInfo[]
  refused: Refusal[]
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

export interface ConversionRequest {
  files: string[]
  targetFormat: string
  outputDir: string
  besideInput: boolean
  options: Record<string, unknown>
  overwrite: boolean
  keepStructure: boolean
  folders: string[]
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

// One file of a stored task. Its error carries the engine's code and parameters (files stored by
// older releases hold the text alone).
export interface HistoryFile {
  inputPath: string
  outputPath: string
  status: string
  error?: string
  errorCode?: string
  errorParams?: Record<string, unknown>
}

export interface HistoryEntry {
  taskId: string
  time: string
  fromFormat: string
  toFormat: string
  status: string
  fileCount: number
  successCount: number
  failedCount: number
  errorMessage?: string
  errorCode?: string
  errorParams?: Record<string, unknown>
  outputDir: string
  files?: HistoryFile[]
}

// How the engine answers a history page: the list of entries (null when there are none), or the
// list with the number of stored tasks beside it.
export type HistoryAnswer = HistoryEntry[] | null | { items?: HistoryEntry[] | null; total?: number }

// A saved pair with option values, as the engine stores it.
export interface Preset {
  name: string
  from: string
  to: string
  options: Record<string, unknown>
}

export type ToolKey = 'ffmpeg' | 'calibre'

export interface ToolInfo {
  installed: boolean
  version: string
  path: string
}

export type ToolStatus = Record<ToolKey, ToolInfo>

export interface UpdateInfo {
  hasUpdate: boolean
  version?: string
  downloadUrl?: string
  changelog?: string
}

// Something the user is told once, such as a damaged history set aside at start: a message key
// and its parameters.
export interface Notice {
  key: string
  params?: Record<string, unknown>
}

export interface AppInfo {
  name: string
  version: string
  versionCode: number
  productID: number
}

// The engine's and the shell's events, by name, with their payloads.
export interface BridgeEvents {
  conversionProgress: ConversionProgress
  filesOpened: { paths: string[] }
  filesDropped: { paths: string[]; x: number; y: number }
  filesDragging: { x: number; y: number }
  filesDragLeft: unknown
  closeRequested: unknown
}
