import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { makeI18n } from '../i18n'
import { useConversionStore, type ConversionProgress } from '../stores/conversion'
import { installFakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import { refusalMessage } from '../utils/refusals'
import { taskDuration, taskEndNotice, useTaskEndNotice } from './taskEndNotice'

const snap = (over: Partial<ConversionProgress> & Record<string, unknown>): ConversionProgress => ({
  taskId: 't1', status: 'completed', totalFiles: 3, successCount: 3, failedCount: 0, overallProgress: 100, ...over,
})

beforeEach(() => freshPinia())
afterEach(() => {
  cleanupPage()
  localStorage.clear()
  vi.useRealTimers()
})

describe('task-end notification', () => {
  it.each([
    ['en-US', snap({}), 'Conversion finished', '3 of 3 files converted to CSV.'],
    ['en-US', snap({ status: 'failed', successCount: 0, failedCount: 3 }), 'Conversion failed', '0 of 3 files converted to CSV; 3 failed.'],
    ['zh-CN', snap({ status: 'cancelled', successCount: 1, failedCount: 0 }), '转换已取消', '3 个文件中已有 1 个转换为 CSV。'],
  ])('%s: words a %s task', (locale, p, title, body) => {
    const i18n = makeI18n(locale as 'en-US' | 'zh-CN')
    expect(taskEndNotice(p, 'csv', (k, params) => i18n.global.t(k, params))).toEqual({ title, body })
  })

  it('measures the task by the engine, else its times, else the page clock', () => {
    expect(taskDuration({ ...snap({}), elapsedMs: 12000 }, 0, 1)).toBe(12000)
    expect(taskDuration({ ...snap({}), startTime: '2026-01-01T10:00:00Z', endTime: '2026-01-01T10:00:11.5Z' }, 0, 1)).toBe(11500)
    expect(taskDuration(snap({}), 1000, 4000)).toBe(3000)
  })

  it('asks the shell once per long task of its own, never for short ones or other tasks', async () => {
    const shell = installFakeShell()
    const store = useConversionStore()
    mountPage(defineComponent({ setup: () => (useTaskEndNotice(), () => h('div')) }))
    const notify = window.App!.window.notifyTaskEnded as ReturnType<typeof vi.fn>
    shell.api.GetConversionOptions.mockResolvedValue({ success: true, data: [] })
    // A task of the page's own, started as Start does: a listed file, a target, an output folder.
    const start = async (taskId: string, to: string) => {
      shell.api.StartConversion.mockResolvedValueOnce({ success: true, data: { taskId } })
      store.addFiles([{ path: '/in/a.mp4', name: 'a.mp4', size: 1, format: 'mp4' }])
      await store.setTargetFormat(to)
      store.setBesideInput(true)
      await store.startConversion()
      expect(store.currentTaskID).toBe(taskId)
    }
    await start('t1', 'csv')
    await flushPromises()
    store.updateProgress({ ...snap({ status: 'completed' }), elapsedMs: 4000 } as ConversionProgress)
    store.updateProgress({ ...snap({ taskId: 'other' }), elapsedMs: 40000 } as ConversionProgress)
    await flushPromises()
    expect(notify).not.toHaveBeenCalled()
    await start('t2', 'webm')
    await flushPromises()
    store.updateProgress({ ...snap({ taskId: 't2', status: 'running' }), elapsedMs: 30000 } as ConversionProgress)
    store.updateProgress({ ...snap({ taskId: 't2' }), elapsedMs: 31000 } as ConversionProgress)
    store.updateProgress({ ...snap({ taskId: 't2' }), elapsedMs: 31000 } as ConversionProgress)
    await flushPromises()
    expect(notify.mock.calls).toEqual([['Conversion finished', '3 of 3 files converted to WEBM.']])
    expect(shell.api.StartConversion).toHaveBeenCalledTimes(2)
  })
})

describe('refusal message', () => {
  it('names five files and sums up the rest', () => {
    const i18n = makeI18n('en-US')
    const t = (k: string, p: Record<string, unknown>) => i18n.global.t(k, p)
    const many = Array.from({ length: 7 }, (_, i) => ({ path: `/d/f${i}.bin`, code: 'ERR_UNSUPPORTED_FORMAT' }))
    expect(refusalMessage(many, t)).toBe(
      '7 files were not added: f0.bin is not a format Transmuto reads; f1.bin is not a format Transmuto reads; ' +
        'f2.bin is not a format Transmuto reads; f3.bin is not a format Transmuto reads; ' +
        'f4.bin is not a format Transmuto reads; and 2 more',
    )
    expect(refusalMessage([{ path: '/d/empty', code: 'ERR_FOLDER_EMPTY' }], t)).toBe('1 file was not added: empty holds no files')
    expect(refusalMessage([], t)).toBe('')
  })
})
