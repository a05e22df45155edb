import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useConversionStore } from '../stores/conversion'
import { installFakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import ConversionProgress from './ConversionProgress.vue'

beforeEach(() => {
  freshPinia()
  installFakeShell()
})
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
})
