import { defineStore } from 'pinia'
import { ref } from 'vue'
import { invoke } from '../bridge/desktop'
import { toHistoryRow, type HistoryEntry, type HistoryRow } from '../utils/format'

export const PAGE_SIZE = 10

// The finished tasks of one history page, read from the engine's history.
export const useHistoryStore = defineStore('history', () => {
  const rows = ref<HistoryRow[]>([])
  const page = ref(1)
  // The engine has no count of entries: each load asks for one entry more than a page, and a
  // further page is offered while that extra entry exists.
  const pageCount = ref(1)
  // When the held rows were read; relative times count from here.
  const loadedAt = ref(Date.now())

  // Loads overlap when the user pages or refreshes quickly; only the newest may fill the rows,
  // and a clear makes every load started before it stale.
  let request = 0
  // Rows deleted while a load was in flight stay deleted when its answer arrives.
  let deletedSinceLoad = new Set<string>()

  async function load() {
    const mine = ++request
    const asked = page.value
    deletedSinceLoad = new Set()
    try {
      const r = await invoke<HistoryEntry[] | null>('GetConversionHistory', PAGE_SIZE + 1, (asked - 1) * PAGE_SIZE)
      if (mine !== request || !r.success || r.data === undefined) return
      const entries = r.data ?? []
      rows.value = entries.slice(0, PAGE_SIZE).map(toHistoryRow).filter((x) => !deletedSinceLoad.has(x.id))
      loadedAt.value = Date.now()
      const more = entries.length > PAGE_SIZE
      pageCount.value = more ? Math.max(pageCount.value, asked + 1) : asked
    } catch (e) {
      console.error('Failed to load conversion history:', e)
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
      const r = await invoke('ClearConversionHistory')
      if (!r.success) return
      request++
      rows.value = []
      page.value = 1
      pageCount.value = 1
    } catch (e) {
      console.error('Failed to clear history:', e)
    }
  }

  async function deleteItem(id: string) {
    try {
      const r = await invoke('DeleteHistoryItem', id)
      if (!r.success) return
      deletedSinceLoad.add(id)
      rows.value = rows.value.filter((x) => x.id !== id)
    } catch (e) {
      console.error('Failed to delete history item:', e)
    }
  }

  async function openFolder(dir: string) {
    if (!dir) return
    try {
      await invoke('OpenOutputFolder', dir)
    } catch (e) {
      console.error('Failed to open output folder:', e)
    }
  }

  return { rows, page, pageCount, loadedAt, load, setPage, clearHistory, deleteItem, openFolder }
})
