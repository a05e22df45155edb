import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import TitleBar from './TitleBar.vue'

beforeEach(() => {
  freshPinia()
})
afterEach(() => {
  cleanupPage()
  vi.restoreAllMocks()
})

describe('title bar', () => {
  it('reports an update to the root view and drives the window', async () => {
    const shell = installFakeShell()
    shell.api.GetAppInfo.mockResolvedValue({ success: true, data: { version: '1.2.3' } })
    shell.api.CheckForUpdates.mockResolvedValueOnce({ success: true, data: { hasUpdate: false, version: '' } })
    const w = mountPage(TitleBar)
    await flushPromises()
    const bar = w.vm as unknown as { checkForUpdates(): Promise<void> }
    await bar.checkForUpdates()
    expect(w.emitted('updateAvailable')).toBeUndefined()
    const found = { hasUpdate: true, version: '2.0.0', downloadUrl: 'https://example.org/d' }
    shell.api.CheckForUpdates.mockResolvedValueOnce({ success: true, data: found })
    await bar.checkForUpdates()
    expect(w.emitted('updateAvailable')).toEqual([[found]])

    await w.find('[data-testid=maximise]').trigger('click')
    expect(w.find('[data-testid=maximise] .mdi-window-restore').exists()).toBe(true)
    await w.find('[data-testid=minimise]').trigger('click')
    await w.find('[data-testid=close]').trigger('click')
    expect(window.App!.window.toggleMaximise).toHaveBeenCalledTimes(1)
    expect(window.App!.window.minimise).toHaveBeenCalledTimes(1)
    expect(window.App!.window.quit).toHaveBeenCalledTimes(1)
    expect(shell.api.GetAppInfo).toHaveBeenCalledTimes(1)
  })
})
