import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell, removeFakeShell, type FakeShell } from '../testing/fakeShell'
import { useHistoryStore } from './history'

const entry = (i: number) => ({
  id: i, taskId: `task-${i}`, time: '2026-01-02 03:04:05', fromFormat: 'json', toFormat: 'csv',
  status: 'completed', fileCount: 1, successCount: 1, failedCount: 0, duration: 0, outputDir: `/out/${i}`,
})
const entries = (from: number, count: number) => Array.from({ length: count }, (_, i) => entry(from + i))
const ids = (s: ReturnType<typeof useHistoryStore>) => s.rows.map((r) => r.id)

let shell: FakeShell
beforeEach(() => {
  setActivePinia(createPinia())
  shell = installFakeShell()
})
afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('history state', () => {
  it('loads a page of rows, asking for one more entry to know whether a next page exists', async () => {
    const s = useHistoryStore()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(1, 11) })
    await s.load()
    expect(shell.api.GetConversionHistory).toHaveBeenLastCalledWith(11, 0)
    expect(s.rows).toHaveLength(10)
    expect(s.rows[0]).toMatchObject({ id: 'task-1', fromFormat: 'JSON', status: 'success' })
    expect(s.pageCount).toBe(2)

    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(11, 1) })
    await s.setPage(2)
    expect(shell.api.GetConversionHistory).toHaveBeenLastCalledWith(11, 10)
    expect(ids(s)).toEqual(['task-11'])
    expect(s.pageCount).toBe(2)

    // No history at all: the engine answers null.
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: null })
    await s.setPage(1)
    expect(s.rows).toEqual([])
    expect(s.pageCount).toBe(1)
  })

  it('keeps only the newest load when answers arrive out of order', async () => {
    const s = useHistoryStore()
    const replies = shell.holdReplies('GetConversionHistory')
    const first = s.load()
    const second = s.setPage(2)
    replies[1]({ success: true, data: entries(11, 2) })
    await second
    replies[0]({ success: true, data: entries(1, 11) })
    await first
    expect(ids(s)).toEqual(['task-11', 'task-12'])
    expect(s.page).toBe(2)
  })

  it('keeps rows on a refused load and logs a failed one', async () => {
    const s = useHistoryStore()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(1, 2) })
    await s.load()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: false, error: { code: 'ERR_X' } })
    await s.load()
    expect(ids(s)).toEqual(['task-1', 'task-2'])
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.GetConversionHistory.mockRejectedValueOnce(new Error('gone'))
    await s.load()
    expect(log).toHaveBeenCalledWith('Failed to load conversion history:', expect.any(Error))
    expect(ids(s)).toEqual(['task-1', 'task-2'])
  })

  it('deletes one row, also from a load that was in flight', async () => {
    const s = useHistoryStore()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(1, 3) })
    await s.load()
    const replies = shell.holdReplies('GetConversionHistory')
    const loading = s.load()
    shell.api.DeleteHistoryItem.mockResolvedValue({ success: true })
    await s.deleteItem('task-2')
    expect(shell.api.DeleteHistoryItem).toHaveBeenCalledWith('task-2')
    expect(ids(s)).toEqual(['task-1', 'task-3'])
    replies[0]({ success: true, data: entries(1, 3) })
    await loading
    expect(ids(s)).toEqual(['task-1', 'task-3'])

    shell.api.DeleteHistoryItem.mockResolvedValue({ success: false })
    await s.deleteItem('task-1')
    expect(ids(s)).toEqual(['task-1', 'task-3'])
  })

  it('clears only on success, and a load started before the clear cannot bring rows back', async () => {
    const s = useHistoryStore()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(1, 11) })
    await s.load()
    shell.api.ClearConversionHistory.mockResolvedValueOnce({ success: false })
    await s.clearHistory()
    expect(s.rows).toHaveLength(10)

    const replies = shell.holdReplies('GetConversionHistory')
    const loading = s.setPage(2)
    shell.api.ClearConversionHistory.mockResolvedValueOnce({ success: true })
    await s.clearHistory()
    replies[0]({ success: true, data: entries(11, 1) })
    await loading
    expect(s.rows).toEqual([])
    expect(s.page).toBe(1)
    expect(s.pageCount).toBe(1)
  })

  it('opens a row folder only when it has one', async () => {
    const s = useHistoryStore()
    await s.openFolder('')
    expect(shell.called('OpenOutputFolder')).toBe(false)
    await s.openFolder('/out/1')
    expect(shell.api.OpenOutputFolder).toHaveBeenCalledWith('/out/1')
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.OpenOutputFolder.mockRejectedValueOnce(new Error('no'))
    await s.openFolder('/out/1')
    expect(log).toHaveBeenCalledWith('Failed to open output folder:', expect.any(Error))
  })

  it('counts the stored tasks from the engine\'s total, else the rows held', async () => {
    const s = useHistoryStore()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: { items: entries(1, 11), total: 37 } })
    await s.load()
    expect(s.rows).toHaveLength(10)
    expect(s.total).toBe(37)
    expect(s.pageCount).toBe(4)
    shell.api.DeleteHistoryItem.mockResolvedValueOnce({ success: true })
    await s.deleteItem('task-3')
    expect(s.total).toBe(36)
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(1, 3) })
    await s.load()
    expect(s.total).toBeNull()
  })

  it('shows an ended task on the first page, looking again until the engine has stored it', async () => {
    const s = useHistoryStore()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(11, 2) })
    await s.load()
    shell.api.GetConversionHistory.mockResolvedValueOnce({ success: true, data: entries(11, 2) })
    await s.setPage(2)
    expect(s.page).toBe(2)
    shell.api.GetConversionHistory
      .mockResolvedValueOnce({ success: true, data: entries(1, 2) })
      .mockResolvedValueOnce({ success: true, data: [entry(99), ...entries(1, 2)] })
    await s.showNewTask('task-99')
    expect(s.page).toBe(1)
    expect(shell.api.GetConversionHistory).toHaveBeenLastCalledWith(11, 0)
    expect(ids(s)).toEqual(['task-99', 'task-1', 'task-2'])
  })
})

