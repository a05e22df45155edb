// Pure helpers of the views: sizes, times, names, the pair grid and the colour/icon tables.
import type { HistoryEntry, PairEntry } from '../bridge/types'

export type { HistoryEntry, PairEntry } from '../bridge/types'

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB']

// "0 B", "68 B", "1.5 KB", "1.2 MB": bytes as a whole number, larger units with one decimal;
// sizes of 1024 GB and more continue in TB and up.
export function sizeText(size: number): string {
  if (!size || size < 0) return '0 B'
  const index = Math.min(Math.floor(Math.log(size) / Math.log(1024)), SIZE_UNITS.length - 1)
  if (index <= 0) return `${Math.round(size)} B`
  return `${(size / Math.pow(1024, index)).toFixed(1)} ${SIZE_UNITS[index]}`
}

export type Translate = (key: string, params: Record<string, unknown>) => string

// "0 min ago", "3 hr ago", "1 day ago", "3 days ago" in the page's language (the catalogue's
// history.ago.* entries), then the date alone in the web view's own date format.
export function relativeTime(time: number, now: number, t: Translate): string {
  const d = now - time
  const minutes = Math.floor(d / 60000)
  const hours = Math.floor(d / 3600000)
  const days = Math.floor(d / 86400000)
  if (minutes < 60) return t('history.ago.minutes', { count: minutes })
  if (hours < 24) return t('history.ago.hours', { count: hours })
  if (days < 7) return t(days === 1 ? 'history.ago.day' : 'history.ago.days', { count: days })
  return new Date(time).toLocaleDateString()
}

// The part after the last slash or backslash; the whole path when that part is empty.
export function baseName(path: string | null | undefined): string {
  if (!path) return ''
  const last = path.split(/[\\/]/).pop() ?? ''
  return last === '' ? path : last
}

export function filterPairs(pairs: PairEntry[], category: string, search: string): PairEntry[] {
  let list = pairs
  if (category !== 'all') list = list.filter((p) => p.category === category)
  const q = (search ?? '').toLowerCase()
  if (q) list = list.filter((p) => p.from.toLowerCase().includes(q) || p.to.toLowerCase().includes(q))
  return list
}

const byCodes = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0)

export function sourceFormats(pairs: PairEntry[]): string[] {
  return [...new Set(pairs.map((p) => p.from))].sort(byCodes)
}

export function targetFormats(pairs: PairEntry[], source: string): string[] {
  if (!source) return []
  return pairs.filter((p) => p.from === source).map((p) => p.to).sort(byCodes)
}

export const CATEGORIES = [
  { value: 'all', labelKey: 'category.all', icon: 'mdi-view-grid', color: 'grey' },
  { value: 'data', labelKey: 'category.data', icon: 'mdi-database', color: 'blue' },
  { value: 'image', labelKey: 'category.image', icon: 'mdi-image', color: 'purple' },
  { value: 'document', labelKey: 'category.document', icon: 'mdi-file-document', color: 'green' },
  { value: 'audio', labelKey: 'category.audio', icon: 'mdi-music', color: 'orange' },
  { value: 'video', labelKey: 'category.video', icon: 'mdi-video', color: 'pink' },
  { value: 'ebook', labelKey: 'category.ebook', icon: 'mdi-book-open', color: 'teal' },
]

export function categoryColor(category: string): string {
  const c = CATEGORIES.find((x) => x.value === category && x.value !== 'all')
  return c ? c.color : 'grey'
}

// The file list's own icons and colours by format. They differ on purpose from the engine's
// format icons (a CSV is a table here, a GIF a picture), so they are not read from the engine.
const FILE_ICONS: Array<[string[], string, string]> = [
  [['pdf'], 'mdi-file-pdf-box', 'red'],
  [['doc', 'docx'], 'mdi-file-word', 'blue'],
  [['xls', 'xlsx'], 'mdi-file-excel', 'green'],
  [['ppt', 'pptx'], 'mdi-file-powerpoint', 'grey'],
  [['jpg', 'jpeg', 'png'], 'mdi-file-image', 'purple'],
  [['gif', 'svg'], 'mdi-file-image', 'grey'],
  [['mp3', 'wav'], 'mdi-file-music', 'orange'],
  [['mp4'], 'mdi-file-video', 'pink'],
  [['avi'], 'mdi-file-video', 'grey'],
  [['json'], 'mdi-code-json', 'amber'],
  [['xml'], 'mdi-file-code', 'teal'],
  [['csv'], 'mdi-file-table', 'lime'],
]

export function fileIcon(format: string): { icon: string; color: string } {
  const f = (format ?? '').toLowerCase()
  const hit = FILE_ICONS.find(([formats]) => formats.includes(f))
  return hit ? { icon: hit[1], color: hit[2] } : { icon: 'mdi-file', color: 'grey' }
}

const TASK_STATUS: Record<string, { color: string; icon: string }> = {
  running: { color: 'primary', icon: 'mdi-progress-clock' },
  completed: { color: 'success', icon: 'mdi-check-circle' },
  failed: { color: 'error', icon: 'mdi-alert-circle' },
  // The user's own choice, not a fault: grey, like a task that never ran.
  cancelled: { color: 'grey', icon: 'mdi-cancel' },
}

export function taskStatusStyle(status: string | undefined) {
  return TASK_STATUS[status ?? ''] ?? { color: 'grey', icon: 'mdi-clock-outline' }
}

const FILE_STATUS: Record<string, { color: string; icon: string }> = {
  pending: { color: 'grey', icon: 'mdi-clock-outline' },
  running: { color: 'primary', icon: 'mdi-loading' },
  completed: { color: 'success', icon: 'mdi-check-circle' },
  failed: { color: 'error', icon: 'mdi-alert-circle' },
  cancelled: { color: 'grey', icon: 'mdi-cancel' },
}

export function fileStatusStyle(status: string | undefined) {
  return FILE_STATUS[status ?? ''] ?? { color: 'grey', icon: 'mdi-help-circle' }
}

// The history chips' format icon: one icon per kind of file, coarser than the file list's.
export function historyFormatIcon(format: string): string {
  const f = (format ?? '').toLowerCase()
  if (['pdf', 'doc', 'docx'].includes(f)) return 'mdi-file-document'
  if (['jpg', 'jpeg', 'png', 'gif', 'svg'].includes(f)) return 'mdi-image'
  if (['mp3', 'wav', 'flac'].includes(f)) return 'mdi-music'
  if (['mp4', 'avi', 'mov'].includes(f)) return 'mdi-video'
  if (['json', 'csv', 'xml', 'yaml'].includes(f)) return 'mdi-code-json'
  return 'mdi-file'
}

// The words for an engine error: the catalogue's text for its code with its parameters when the
// catalogue has one, else the engine's own (English) text.
export function errorText(
  code: string | undefined,
  params: Record<string, unknown> | undefined,
  fallback: string | undefined,
  t: Translate,
  has: (key: string) => boolean,
): string {
  if (code && has(`error.${code}`)) return t(`error.${code}`, params ?? {})
  return fallback ?? ''
}

// A file the user's cancel stopped: its own status, or a failure coded as a cancel.
export function fileShownStatus(f: { status: string; errorCode?: string }): string {
  return f.errorCode === 'ERR_CANCELLED' ? 'cancelled' : f.status
}

// "0:07", "12:34", "1:02:03".
export function elapsedText(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000))
  const h = Math.floor(total / 3600)
  const m = Math.floor((total % 3600) / 60)
  const s = String(total % 60).padStart(2, '0')
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`
}

// "less than a minute left", "about 2 min left", "about 1 hr 20 min left": whole minutes,
// rounded to the nearest, so the figure neither jumps nor promises false precision.
export function remainingText(ms: number, t: Translate): string {
  const minutes = Math.round(ms / 60000)
  if (ms < 60000 || minutes < 1) return t('conversion.remaining.lessThanMinute', {})
  if (minutes < 60) return t('conversion.remaining.minutes', { count: minutes })
  const hours = Math.floor(minutes / 60)
  const rest = minutes % 60
  if (rest === 0) return t('conversion.remaining.hours', { count: hours })
  return t('conversion.remaining.hoursMinutes', { hours, minutes: rest })
}

// The task figure the main bar follows: the engine's weighted figure (finished files 100, running
// files their own percent, over all files), else the share of finished files.
export interface TaskFigures {
  status?: string
  totalFiles: number
  successCount: number
  failedCount: number
  weightedProgress?: number
  overallProgress: number
}

// The task's figure: the engine's weighted one (running files count with their own percent),
// else its share of finished files. The engine counts a cancelled file as finished; a task the
// user cancelled shows only the share its files really got through instead of 100 %.
export function taskPercent(p: TaskFigures): number {
  if (p.status === 'cancelled') return p.totalFiles > 0 ? Math.floor((filesDone(p) * 100) / p.totalFiles) : 0
  return typeof p.weightedProgress === 'number' ? p.weightedProgress : p.overallProgress
}

// Files that were converted or failed; cancelled ones are counted apart.
export function filesDone(p: TaskFigures): number {
  return p.successCount + p.failedCount
}

// A history entry as the table shows it: its time in milliseconds, its formats in capitals.
export interface HistoryRow extends Omit<HistoryEntry, 'taskId' | 'time' | 'errorMessage' | 'files'> {
  id: string
  time: number
  errorMessage: string
  // The failed files' errors, in the order the engine joined them into errorMessage.
  fileErrors: ReadonlyArray<{ code?: string; params?: Record<string, unknown>; message: string }>
}

// "2026-01-02 15:04:05" (local time, no zone) to milliseconds since 1970.
export function parseLocalTime(text: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/.exec(text ?? '')
  if (!m) return new Date(text).getTime()
  const [, y, mo, d, h, mi, s] = m.map(Number)
  return new Date(y, mo - 1, d, h, mi, s).getTime()
}

export function toHistoryRow(e: HistoryEntry): HistoryRow {
  return {
    id: e.taskId,
    time: parseLocalTime(e.time),
    fromFormat: (e.fromFormat ?? '').toUpperCase(),
    toFormat: (e.toFormat ?? '').toUpperCase(),
    status: e.status === 'completed' ? 'success' : e.status,
    fileCount: e.fileCount,
    successCount: e.successCount,
    failedCount: e.failedCount,
    errorMessage: e.errorMessage || '',
    errorCode: e.errorCode || undefined,
    errorParams: e.errorParams,
    outputDir: e.outputDir,
    // The engine's task message joins these texts in English; the codes let the page say them in
    // its own language. A cancelled file's "Cancelled" is left out there too.
    fileErrors: (e.files ?? [])
      .filter((f) => f.error && f.status !== 'cancelled')
      .map((f) => ({ code: f.errorCode || undefined, params: f.errorParams, message: f.error ?? '' })),
  }
}

// A history row's error column: each failed file's error in the page's language, as the engine
// joins them; the stored text for rows whose files carry no error (older releases).
export function historyErrorText(row: HistoryRow, t: Translate, has: (key: string) => boolean): string {
  if (row.fileErrors.length === 0) return errorText(row.errorCode, row.errorParams, row.errorMessage, t, has)
  return row.fileErrors.map((f) => errorText(f.code, f.params, f.message, t, has)).join('; ')
}
