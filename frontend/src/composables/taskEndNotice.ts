// A word from the desktop when a long task ends while the user is elsewhere: the shell shows a
// notification only while the window is not the active one; the page words it in its language.
import { watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { windowControls } from '../bridge/desktop'
import { useConversionStore, type ConversionProgress } from '../stores/conversion'
import type { Translate } from '../utils/format'

// Tasks that end sooner are watched by the user anyway.
export const NOTICE_AFTER_MS = 10000
const FINAL = ['completed', 'failed', 'cancelled']

// How long the task ran: the engine's own figure when it sends one, else its start and end
// times, else the page's clock since the start was accepted.
export function taskDuration(p: ConversionProgress & { elapsedMs?: number; startTime?: string; endTime?: string }, startedAt: number, now: number): number {
  if (typeof p.elapsedMs === 'number') return p.elapsedMs
  const start = p.startTime ? Date.parse(p.startTime) : NaN
  const end = p.endTime ? Date.parse(p.endTime) : NaN
  if (!Number.isNaN(start) && !Number.isNaN(end)) return end - start
  return now - startedAt
}

// The notification's title and body for a final snapshot.
export function taskEndNotice(p: ConversionProgress, target: string, t: Translate): { title: string; body: string } {
  const status = FINAL.includes(p.status) ? p.status : 'completed'
  const params = { success: p.successCount ?? 0, failed: p.failedCount ?? 0, total: p.totalFiles ?? 0, to: target.toUpperCase() }
  const body = params.failed > 0 ? t('notify.bodyWithFailures', params) : t('notify.body', params)
  return { title: t(`notify.${status}`, {}), body }
}

export function useTaskEndNotice() {
  const { t } = useI18n()
  const store = useConversionStore()
  let startedAt = Date.now()
  let noticed = ''
  watch(
    () => store.currentTaskID,
    () => (startedAt = Date.now()),
  )
  watch(
    () => store.conversionProgress,
    (p) => {
      if (!p || !FINAL.includes(p.status) || p.taskId !== store.currentTaskID || noticed === p.taskId) return
      // A task the page only took up is not its own to announce.
      if (store.startedElsewhere(p.taskId)) return
      noticed = p.taskId
      if (taskDuration(p, startedAt, Date.now()) <= NOTICE_AFTER_MS) return
      const { title, body } = taskEndNotice(p, store.targetFormat, (k, params) => t(k, params))
      windowControls.notifyTaskEnded(title, body)
    },
  )
}
