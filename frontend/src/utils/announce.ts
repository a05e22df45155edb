import type { ConversionProgress } from '../stores/conversion'
import { baseName } from './format'

export interface Announcement {
  key: string
  params: Record<string, unknown>
}

const FINAL: Record<string, string> = {
  completed: 'a11y.taskCompleted',
  failed: 'a11y.taskFailed',
  cancelled: 'a11y.taskCancelled',
}

// What a screen reader is told when a new progress snapshot replaces the previous one: a task's
// start, each file that fails, and the task's end. Percentages are left out on purpose, so that
// the listener is not talked over at every step.
export function announcements(prev: ConversionProgress | null, next: ConversionProgress | null): Announcement[] {
  if (!next) return []
  const sameTask = prev?.taskId === next.taskId
  const out: Announcement[] = []
  if (!sameTask) out.push({ key: 'a11y.taskStarted', params: { count: next.totalFiles } })
  const failedBefore = new Set(
    sameTask ? (prev?.files ?? []).filter((f) => f.status === 'failed').map((f) => f.inputPath) : [],
  )
  for (const f of next.files ?? []) {
    if (f.status !== 'failed' || failedBefore.has(f.inputPath)) continue
    out.push({ key: 'a11y.fileFailed', params: { name: baseName(f.inputPath), error: f.error ?? '' } })
  }
  const ended = FINAL[next.status]
  if (ended && !(sameTask && prev?.status === next.status)) {
    out.push({
      key: ended,
      params: { success: next.successCount, failed: next.failedCount, total: next.totalFiles },
    })
  }
  return out
}
