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

  it.each([
    ['en-US', 'unreachable', 'The update check failed: the update server could not be reached (check the network connection).'],
    ['zh-CN', 'timeout', '检查更新失败：更新服务器响应超时。'],
    ['en-US', undefined, 'The update check failed: the reason is unknown.'],
  ] as const)('says a failed check failed, never "up to date" (%s, %s)', async (locale, cause, text) => {
    const shell = installFakeShell()
    shell.api.GetAppInfo.mockResolvedValue({ success: true, data: { version: '1.0.0' } })
    shell.api.CheckForUpdates.mockResolvedValueOnce({
      success: false, error: { code: 'ERR_NETWORK_ERROR', params: cause ? { cause, reason: 'failed to execute request' } : {} },
    })
    const w = mountPage(TitleBar, locale)
    await w.find('[data-testid=update]').trigger('click')
    await flushPromises()
    const dialog = document.querySelector('[data-testid=update-dialog]')!
    expect(dialog.querySelector('[data-testid=update-alert]')!.textContent!.trim()).toBe(text)
    expect(dialog.querySelector('[data-testid=latest-version]')).toBeNull()

    // An answer without an update shows no empty version chip.
    shell.api.CheckForUpdates.mockResolvedValueOnce({ success: true, data: { hasUpdate: false } })
    await w.find('[data-testid=update]').trigger('click')
    await flushPromises()
    expect(document.querySelector('[data-testid=latest-version]')).toBeNull()
    expect(document.querySelector('[data-testid=update-alert]')!.textContent).not.toContain('failed')
  })
})

