import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useConversionStore } from '../stores/conversion'
import { installFakeShell, type FakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import ConversionProgress from './ConversionProgress.vue'

let shell: FakeShell
beforeEach(() => {
  freshPinia()
  shell = installFakeShell()
  // A task that ends reloads the history.
  shell.api.GetConversionHistory.mockResolvedValue({ success: true, data: null })
})

const file = (name: string, status: string, extra: Record<string, unknown> = {}) => ({
  inputPath: `/in/${name}`, status, progress: status === 'completed' ? 100 : 0, ...extra,
})
function snapshot(extra: Record<string, unknown> = {}) {
  return { taskId: 't', status: 'running', totalFiles: 2, successCount: 0, failedCount: 0, overallProgress: 0, ...extra }
}
async function openDetails(w: ReturnType<typeof mountPage>) {
  await w.find('[data-testid=toggle-details]').trigger('click')
  await flushPromises()
}
afterEach(() => {
  cleanupPage()
  vi.restoreAllMocks()
})

describe('progress view', () => {
  it('shows a running snapshot with counts, per-file states and only the cancel action', async () => {
    const store = useConversionStore()
    store.updateProgress({
      taskId: 't', status: 'running', totalFiles: 5, successCount: 1, failedCount: 1, overallProgress: 40,
      currentFile: '/in/c.png',
      files: [
        { inputPath: '/in/a.png', status: 'completed', progress: 100 },
        { inputPath: '/in/b.png', status: 'failed', progress: 0, error: 'failed to load image: bad' },
        { inputPath: '/in/c.png', status: 'running', progress: 35 },
        { inputPath: '/in/d.png', status: 'running', progress: 0 },
        { inputPath: '/in/dir/', status: 'pending', progress: 0 },
      ],
    })
    const w = mountPage(ConversionProgress)
    await flushPromises()
    expect(w.find('[data-testid=files-completed]').text()).toBe('Files Completed: 2 / 5')
    expect(w.find('[data-testid=overall-progress]').text()).toBe('40%')
    // The running files with their own figures, without opening the details.
    expect(w.find('[data-testid=running-2]').text()).toMatch(/^Converting: c\.png\s*35%$/)
    expect(w.find('[data-testid=running-3]').text()).toMatch(/^Converting: d\.png\s*0%$/)
    expect(w.findAll('[data-testid^=running-]').filter((x) => /^running-\d+$/.test(x.attributes('data-testid')!))).toHaveLength(2)
    expect(w.find('[data-testid=cancel]').exists()).toBe(true)
    expect(w.find('[data-testid=close-progress]').exists()).toBe(false)
    expect(w.find('[data-testid=open-output]').exists()).toBe(false)
    expect(w.find('[data-testid=details]').exists()).toBe(false)
    await w.find('[data-testid=toggle-details]').trigger('click')
    await flushPromises()
    expect(w.find('[data-testid=detail-1]').text()).toMatch(/Failed\s*-\s*failed to load image: bad/)
    expect(w.find('[data-testid=detail-2]').text()).toContain('Running - 35%')
    expect(w.find('[data-testid=detail-3]').text()).not.toContain(' - ')
    expect(w.find('[data-testid=detail-4]').text()).toContain('/in/dir/')
    store.updateProgress({ ...store.conversionProgress!, status: 'failed' })
    await flushPromises()
    expect(w.find('[data-testid=close-progress]').exists()).toBe(true)
    expect(w.find('[data-testid=open-output]').exists()).toBe(false)
    expect(w.find('[data-testid=cancel]').exists()).toBe(false)
  })

  it('follows the weighted figure, else the finished share, and tells the time left in both languages', async () => {
    const store = useConversionStore()
    store.updateProgress(snapshot({ overallProgress: 0, weightedProgress: 37, elapsedMs: 65_000, remainingMs: 110_000 }))
    const w = mountPage(ConversionProgress)
    await flushPromises()
    expect(w.find('[data-testid=overall-progress]').text()).toBe('37%')
    expect(w.find('[data-testid=overall-bar]').attributes('aria-valuenow')).toBe('37')
    expect(w.find('[data-testid=time-elapsed]').text()).toMatch(/^Elapsed 1:0[5-6]$/)
    expect(w.find('[data-testid=time-left]').text()).toBe('about 2 min left')
    store.updateProgress(snapshot({ overallProgress: 50 }))
    await flushPromises()
    expect(w.find('[data-testid=overall-progress]').text()).toBe('50%')
    expect(w.find('[data-testid=time-left]').exists()).toBe(false)
    w.unmount()

    const zh = mountPage(ConversionProgress, 'zh-CN')
    store.updateProgress(snapshot({ weightedProgress: 90, elapsedMs: 3_000, remainingMs: 20_000 }))
    await flushPromises()
    expect(zh.find('[data-testid=time-left]').text()).toBe('剩余不到 1 分钟')
    expect(zh.find('[data-testid=time-elapsed]').text()).toMatch(/^已用时 0:0[3-4]$/)
  })

  it.each([
    ['en-US', 'Cancelled', 'Cancelled'],
    ['zh-CN', '已取消', '已取消'],
  ] as const)('shows a cancelled task as a grey "Cancelled" chip and its stopped files as cancelled (%s)', async (locale, chip, fileText) => {
    const store = useConversionStore()
    store.updateProgress(snapshot({
      status: 'cancelled', totalFiles: 3, successCount: 1, cancelledCount: 2, overallProgress: 100, weightedProgress: 100,
      files: [
        file('a.mp4', 'completed'),
        file('b.mp4', 'cancelled', { errorCode: 'ERR_CANCELLED', error: 'Cancelled' }),
        file('c.mp4', 'failed', { errorCode: 'ERR_CANCELLED', error: 'context canceled' }),
      ],
    }))
    const w = mountPage(ConversionProgress, locale)
    await flushPromises()
    const status = w.find('[data-testid=task-status]')
    expect(status.text()).toBe(chip)
    expect(status.classes()).toContain('bg-grey')
    expect(w.find('[data-testid=cancel]').exists()).toBe(false)
    expect(w.find('[data-testid=close-progress]').exists()).toBe(true)
    expect(w.find('[data-testid=cancelled-count]').text()).toContain('2')
    // What the task really got through, not the engine's 100 % that counts cancelled files.
    expect(w.find('[data-testid=overall-progress]').text()).toBe('33%')
    expect(w.find('[data-testid=files-completed]').text()).toMatch(/: 1 \/ 3$/)
    await openDetails(w)
    for (const i of [1, 2]) {
      expect(w.find(`[data-testid=detail-${i}]`).text()).toBe(`${['b', 'c'][i - 1]}.mp4${fileText}`)
      expect(w.find(`[data-testid=error-details-${i}]`).exists()).toBe(false)
    }
  })

  it('shows a coded error in the page language, else the engine text on one cut line, and the whole text behind Details', async () => {
    const store = useConversionStore()
    const long = 'FFmpeg conversion failed: command failed: exit status 1 Output: ffmpeg version 5.1 ' + 'x'.repeat(3000)
    store.updateProgress(snapshot({
      status: 'failed', failedCount: 2, overallProgress: 100,
      files: [
        file('big.png', 'failed', { errorCode: 'ERR_FILE_TOO_LARGE', errorParams: { size: '3 GB' }, error: 'file too large' }),
        file('cut.mp4', 'failed', { errorCode: 'ERR_NOT_IN_THE_CATALOGUE', error: long }),
      ],
    }))
    const w = mountPage(ConversionProgress, 'zh-CN')
    await openDetails(w)
    const errors = w.findAll('[data-testid=file-error]')
    expect(errors[0].text()).toBe('文件过大: 3 GB')
    expect(errors[1].text()).toBe(long)
    expect(errors[1].attributes('title')).toBe(long)

    shell.api.GetFileErrorDetails.mockResolvedValueOnce({ success: true, data: { details: 'ffmpeg version 5.1\n[mov] moov atom not found\nInvalid data found when processing input' } })
    await w.find('[data-testid=error-details-1]').trigger('click')
    await flushPromises()
    expect(shell.api.GetFileErrorDetails).toHaveBeenCalledWith('t', 1)
    const text = document.querySelector('[data-testid=error-details-text]') as HTMLTextAreaElement
    expect(text.value).toContain('moov atom not found')
    expect(text.readOnly).toBe(true)
    ;(document.querySelector('[data-testid=error-details-close]') as HTMLElement).click()
    await flushPromises()

    // An engine without the details keeps the whole text it sent, shown here instead.
    shell.api.GetFileErrorDetails.mockResolvedValueOnce({ success: false, error: { code: 'ERR_INVALID_REQUEST' } })
    await w.find('[data-testid=error-details-1]').trigger('click')
    await flushPromises()
    expect((document.querySelector('[data-testid=error-details-text]') as HTMLTextAreaElement).value).toBe(long)
  })

  it('draws only the visible rows of a long file list', async () => {
    const store = useConversionStore()
    const files = Array.from({ length: 1000 }, (_, i) => file(`f${i}.json`, i < 500 ? 'completed' : 'pending'))
    store.updateProgress(snapshot({ totalFiles: 1000, successCount: 500, overallProgress: 50, files }))
    const w = mountPage(ConversionProgress)
    await openDetails(w)
    const rows = w.findAll('[data-testid^=detail-]')
    expect(rows.length).toBeGreaterThan(0)
    expect(rows.length).toBeLessThan(60)
  })
})
