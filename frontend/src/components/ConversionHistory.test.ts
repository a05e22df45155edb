import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import { useMessageBoxHost } from '../composables/useMessageBox'
import ConversionHistory from './ConversionHistory.vue'

beforeEach(() => {
  freshPinia()
})
afterEach(() => {
  cleanupPage()
  vi.restoreAllMocks()
})

describe('history view', () => {
  const entry = (i: number) => ({
    id: i, taskId: `task-${i}`, time: '2026-01-02 03:04:05', fromFormat: 'json', toFormat: 'csv',
    status: i % 2 ? 'completed' : 'failed', fileCount: 1, successCount: i % 2, failedCount: 1 - (i % 2),
    duration: 0, errorMessage: i % 2 ? '' : 'bad input', outputDir: '/out',
  })

  it('pages through every entry by asking for one row more than a page', async () => {
    const all = Array.from({ length: 13 }, (_, i) => entry(i + 1))
    const history = installFakeShell().api.GetConversionHistory
    history.mockImplementation(async (limit: number, offset: number) => ({ success: true, data: all.slice(offset, offset + limit) }))
    const w = mountPage(ConversionHistory)
    await flushPromises()
    expect(history).toHaveBeenLastCalledWith(11, 0)
    expect(w.findAll('tbody tr')).toHaveLength(10)
    expect(w.find('[data-testid=history-count]').text()).toBe('10')
    expect(w.findAll('[data-testid=history-open]')).toHaveLength(5)
    expect(w.text()).toContain('bad input')
    await w.find('[data-testid=history-pages] button[aria-label="Next page"]').trigger('click')
    await flushPromises()
    expect(history).toHaveBeenLastCalledWith(11, 10)
    expect(w.findAll('tbody tr')).toHaveLength(3)
    expect(w.find('[data-testid=history-pages] [aria-label="Next page"]').attributes('disabled')).toBeDefined()
  })
})

describe('history actions', () => {
  it('clears only after confirmation and deletes one row without asking', async () => {
    const shell = installFakeShell()
    const rows = [1, 2, 3].map((i) => ({
      id: i, taskId: `task-${i}`, time: '2026-01-02 03:04:05', fromFormat: 'png', toFormat: 'jpg', status: 'completed',
      fileCount: 1, successCount: 1, failedCount: 0, duration: 0, errorMessage: '', outputDir: `/out/${i}`,
    }))
    shell.api.GetConversionHistory.mockResolvedValue({ success: true, data: rows })
    shell.api.DeleteHistoryItem.mockResolvedValue({ success: true })
    shell.api.ClearConversionHistory.mockResolvedValue({ success: true })
    const w = mountPage(ConversionHistory)
    await flushPromises()
    const box = useMessageBoxHost()
    await w.find('[data-testid=history-clear]').trigger('click')
    expect(box.current.value).toMatchObject({ kind: 'confirm', text: 'Clear all history? This cannot be undone.' })
    box.answer(false)
    await flushPromises()
    expect(box.current.value).toBeNull()
    expect(shell.called('ClearConversionHistory')).toBe(false)

    await w.findAll('[data-testid=history-delete]')[1].trigger('click')
    await flushPromises()
    expect(shell.api.DeleteHistoryItem).toHaveBeenCalledWith('task-2')
    expect(w.find('[data-testid=history-count]').text()).toBe('2')
    await w.findAll('[data-testid=history-open]')[1].trigger('click')
    expect(shell.api.OpenOutputFolder).toHaveBeenCalledWith('/out/3')

    await w.find('[data-testid=history-clear]').trigger('click')
    box.answer(true)
    await flushPromises()
    expect(shell.api.ClearConversionHistory).toHaveBeenCalledTimes(1)
    expect(w.find('[data-testid=history-empty]').exists()).toBe(true)
  })
})

describe('history times in the page language', () => {
  const stamp = (ms: number) => {
    const d = new Date(Date.now() - ms)
    const p = (n: number) => String(n).padStart(2, '0')
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`
  }
  const row = (id: string, ago: number) => ({
    id: 1, taskId: id, time: stamp(ago), fromFormat: 'json', toFormat: 'csv', status: 'completed',
    fileCount: 1, successCount: 1, failedCount: 0, duration: 0, errorMessage: '', outputDir: '/out',
  })
  const cases = [
    { locale: 'en-US' as const, texts: ['0 min ago', '2 hr ago', '3 days ago'] },
    { locale: 'zh-CN' as const, texts: ['0 分钟前', '2 小时前', '3 天前'] },
  ]
  it.each(cases)('$locale', async ({ locale, texts }) => {
    const shell = installFakeShell()
    shell.api.GetConversionHistory.mockResolvedValue({
      success: true,
      data: [row('a', 1000), row('b', 2 * 3600_000 + 60_000), row('c', 3 * 86400_000 + 60_000)],
    })
    const w = mountPage(ConversionHistory, locale)
    await flushPromises()
    const cells = w.findAll('tbody tr').map((tr) => tr.find('td').text())
    expect(cells).toEqual(texts)
  })

  it('counts every stored task, cuts long errors to one line and moves "min ago" on while shown', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(new Date(2026, 0, 2, 3, 5, 5))
    const long = 'FFmpeg conversion failed: Output: ffmpeg version 5.1 ' + 'y'.repeat(30000)
    const entry = (i: number) => ({
      id: i, taskId: `task-${i}`, time: '2026-01-02 03:04:05', fromFormat: 'json', toFormat: 'csv',
      status: 'failed', fileCount: 1, successCount: 0, failedCount: 1, duration: 0, outputDir: '/out',
    })
    const rows = [
      { ...entry(2), errorMessage: long },
      { ...entry(4), errorCode: 'ERR_FILE_TOO_LARGE', errorParams: { size: '3 GB' }, errorMessage: 'file too large' },
    ]
    installFakeShell().api.GetConversionHistory.mockResolvedValue({ success: true, data: { items: rows, total: 42 } })
    const w = mountPage(ConversionHistory)
    await flushPromises()
    expect(w.find('[data-testid=history-count]').text()).toBe('42')
    const errors = w.findAll('[data-testid=history-error]')
    expect(errors[0].attributes('title')).toBe(long)
    expect(errors[0].classes()).toContain('history-error')
    expect(errors[1].text()).toBe('File too large: 3 GB')
    expect(w.find('[data-testid=history-time]').text()).toBe('1 min ago')
    vi.advanceTimersByTime(3 * 60_000)
    await flushPromises()
    expect(w.find('[data-testid=history-time]').text()).toBe('4 min ago')
    vi.useRealTimers()
  })
})

