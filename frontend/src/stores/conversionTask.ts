// The conversion store's running task: starting and cancelling it, and following its progress
// events onto the card. Part of useConversionStore.
import { ref, shallowRef } from 'vue'
import { api } from '../bridge/api'
import { onEvent } from '../bridge/desktop'
import type { AppError, ConversionProgress, ConversionRequest, Result } from '../bridge/types'
import { useHistoryStore } from './history'

// A refused start: the Result's coded error, or the failure of the call itself.
export class StartError extends Error {
  constructor(
    readonly appError: AppError | undefined,
    readonly cause?: unknown,
  ) {
    super(appError ? appError.code : String(cause))
  }
}

const FINAL = ['completed', 'failed', 'cancelled']

export function isFinalStatus(status: string | undefined): boolean {
  return FINAL.includes(status ?? '')
}

// `nextRequest` answers the request Start would send, or null while Start cannot run.
export function runningTask(nextRequest: () => ConversionRequest | null) {
  const currentTaskID = ref('')
  // Replaced whole by every event (a thousand files each time): no deep reactivity needed.
  const conversionProgress = shallowRef<ConversionProgress | null>(null)
  // When the shown snapshot arrived (page clock), so the elapsed time can tick between events.
  const progressReceivedAt = ref(0)
  const isConverting = ref(false)

  // Starts in flight, and the snapshots that arrived meanwhile (the latest of each task): the
  // answer with the new task's identifier may come after its first, or even its last, event.
  let starting = 0
  let earlySnapshots = new Map<string, ConversionProgress>()
  // Tasks whose final snapshot was shown; nothing they send later counts.
  const endedTasks = new Set<string>()
  // Tasks the page took up without having started them (see updateProgress).
  const takenUpTasks = new Set<string>()
  const startedElsewhere = (id: string) => takenUpTasks.has(id)

  // Rejects with a StartError when the back end refuses or the call fails.
  async function startConversion() {
    const request = nextRequest()
    if (!request) return
    let r: Result<{ taskId: string }>
    starting++
    try {
      r = await api.startConversion(request)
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
      await api.cancelConversion(currentTaskID.value)
      isConverting.value = false
    } catch (e) {
      console.error('Failed to cancel conversion:', e)
    }
  }

  // The full text behind a failed file's short error (the outside program's whole output), or
  // null when the engine has none for it.
  async function errorDetails(taskId: string, index: number): Promise<string | null> {
    try {
      const r = await api.getFileErrorDetails(taskId, index)
      return r.success && r.data?.details ? r.data.details : null
    } catch (e) {
      console.error('Failed to get error details:', e)
      return null
    }
  }

  // Feeds the engine's progress events into updateProgress; returns the unsubscribe function.
  function followProgress(): () => void {
    return onEvent('conversionProgress', (p) => updateProgress(p))
  }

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

  return {
    currentTaskID,
    conversionProgress,
    progressReceivedAt,
    isConverting,
    startConversion,
    cancelConversion,
    errorDetails,
    followProgress,
    updateProgress,
    startedElsewhere,
    closeProgress,
  }
}
