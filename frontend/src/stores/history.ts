import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import { api } from '../bridge/api'
import type { HistoryAnswer, HistoryEntry } from '../bridge/types'
import { toHistoryRow, type HistoryRow } from '../utils/format'

export const PAGE_SIZE = 10

function entriesOf(data: HistoryAnswer): HistoryEntry[] {
  if (Array.isArray(data)) return data
  return data?.items ?? []
}

function totalOf(data: HistoryAnswer, r: { total?: unknown }): number | null {
  const total = data && !Array.isArray(data) ? data.total : r.total
  return typeof total === 'number' && total >= 0 ? total : null
}

// How often an ended task's row is looked for again when the first reload came before the
// engine had stored it, and how long apart.
const NEW_TASK_TRIES = 5
const NEW_TASK_DELAY_MS = 300

// The finished tasks of one history page, read from the engine's history.
export const useHistoryStore = defineStore('history', () => {
  const rows = ref<HistoryRow[]>([])
  const page = ref(1)
  const pageCount = ref(1)
  // The number of stored tasks, when the engine tells it; else null.
  const total = ref<number | null>(null)
  // The clock that relative times count from; the history view moves it on while it is shown.
  const now = ref(Date.now())

  // Loads overlap when the user pages or refreshes quickly; only the newest may fill the rows,
  // and a clear makes every load started before it stale.
  let request = 0
  // Rows deleted while a load was in flight stay deleted when its answer arrives.
  let deletedSinceLoad = new Set<string>()

  // Resolves true when this load's answer filled the rows.
  async function load(): Promise<boolean> {
    const mine = ++request
    const asked = page.value
    deletedSinceLoad = new Set()
    try {
      // One entry more than a page tells whether a further page exists when no total comes.
      const r = await api.getConversionHistory(PAGE_SIZE + 1, (asked - 1) * PAGE_SIZE)
      if (mine !== request || !r.success || r.data === undefined) return false
      const entries = entriesOf(r.data)
      rows.value = entries.slice(0, PAGE_SIZE).map(toHistoryRow).filter((x) => !deletedSinceLoad.has(x.id))
      now.value = Date.now()
      total.value = totalOf(r.data, r)
      if (total.value !== null) {
        pageCount.value = Math.max(1, Math.ceil(total.value / PAGE_SIZE))
      } else {
        const more = entries.length > PAGE_SIZE
        pageCount.value = more ? Math.max(pageCount.value, asked + 1) : asked
      }
      return true
    } catch (e) {
      console.error('Failed to load conversion history:', e)
      return false
    }
  }

  // A task has ended: the first page is shown again with it on top. The engine stores the task
  // just after its final event, so a reload that does not find it yet looks again shortly.
  async function showNewTask(taskId: string) {
    page.value = 1
    for (let i = 0; i < NEW_TASK_TRIES; i++) {
      if (i > 0) await new Promise((r) => setTimeout(r, NEW_TASK_DELAY_MS))
      const filled = await load()
      if (!filled || rows.value.some((x) => x.id === taskId) || page.value !== 1) return
    }
  }

  function setPage(n: number) {
    if (n === page.value) return Promise.resolve()
    page.value = n
    return load()
  }

  // Clears every entry; the caller has asked the user first.
  async function clearHistory() {
    try {
      const r = await api.clearConversionHistory()
      if (!r.success) return
      request++
      rows.value = []
      page.value = 1
      pageCount.value = 1
      if (total.value !== null) total.value = 0
    } catch (e) {
      console.error('Failed to clear history:', e)
    }
  }

  async function deleteItem(id: string) {
    try {
      const r = await api.deleteHistoryItem(id)
      if (!r.success) return
      deletedSinceLoad.add(id)
      const before = rows.value.length
      rows.value = rows.value.filter((x) => x.id !== id)
      if (total.value !== null && rows.value.length < before) total.value = Math.max(0, total.value - 1)
    } catch (e) {
      console.error('Failed to delete history item:', e)
    }
  }

  async function openFolder(dir: string) {
    if (!dir) return
    try {
      await api.openOutputFolder(dir)
    } catch (e) {
      console.error('Failed to open output folder:', e)
    }
  }

  function tick() {
    now.value = Date.now()
  }

  return {
    rows: readonly(rows),
    page: readonly(page),
    pageCount: readonly(pageCount),
    total: readonly(total),
    now: readonly(now),
    load, showNewTask, setPage, clearHistory, deleteItem, openFolder, tick }
})
