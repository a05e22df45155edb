import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell, removeFakeShell, type FakeShell } from '../testing/fakeShell'
import { useAppStore } from './app'

let shell: FakeShell
beforeEach(() => {
  setActivePinia(createPinia())
  shell = installFakeShell()
})
afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('application state', () => {
  it('reads the version, keeping 1.0.0 when the call fails', async () => {
    const s = useAppStore()
    expect(s.version).toBe('1.0.0')
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.GetAppInfo.mockRejectedValueOnce(new Error('x'))
    await s.loadAppInfo()
    expect(log).toHaveBeenCalledWith('Failed to get app info:', expect.any(Error))
    shell.api.GetAppInfo.mockResolvedValueOnce({ success: false })
    await s.loadAppInfo()
    expect(s.version).toBe('1.0.0')
    shell.api.GetAppInfo.mockResolvedValueOnce({ success: true, data: { version: '2.3.4' } })
    await s.loadAppInfo()
    expect(s.version).toBe('2.3.4')
  })

  it('collects the engine\'s notices once and dismisses them one by one', async () => {
    const s = useAppStore()
    const notice = { key: 'notice.databaseRecovered', params: { path: '/d/data.db.damaged-1' } }
    shell.api.TakeNotices.mockResolvedValueOnce({ success: true, data: [notice] })
    await s.loadNotices()
    expect(s.notices).toEqual([notice])
    shell.api.TakeNotices.mockResolvedValueOnce({ success: true, data: [] })
    await s.loadNotices()
    expect(s.notices).toEqual([notice])
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.TakeNotices.mockRejectedValueOnce(new Error('x'))
    await s.loadNotices()
    expect(log).toHaveBeenCalledWith('Failed to get notices:', expect.any(Error))
    s.dismissNotice()
    expect(s.notices).toEqual([])
  })

  it('keeps the newest update answer and stays busy until it arrives', async () => {
    const s = useAppStore()
    const replies = shell.holdReplies('CheckForUpdates')
    const atStart = s.checkForUpdates()
    const fromDialog = s.checkForUpdates()
    expect(s.checking).toBe(true)
    replies[0]({ success: true, data: { hasUpdate: true, version: '9.9.9', downloadUrl: 'https://x' } })
    expect(await atStart).toBeNull()
    expect(s.checking).toBe(true)
    expect(s.updateInfo).toBeNull()
    replies[1]({ success: true, data: { hasUpdate: false, version: '' } })
    expect(await fromDialog).toEqual({ hasUpdate: false, version: '' })
    expect(s.checking).toBe(false)
    expect(s.updateInfo?.hasUpdate).toBe(false)
  })

  it('clears the previous answer when a check fails', async () => {
    const s = useAppStore()
    shell.api.CheckForUpdates.mockResolvedValueOnce({ success: true, data: { hasUpdate: true, version: '2.0.0' } })
    expect((await s.checkForUpdates())?.version).toBe('2.0.0')
    shell.api.CheckForUpdates.mockResolvedValueOnce({ success: false, error: { code: 'ERR_NETWORK_ERROR', params: { cause: 'timeout' } } })
    expect(await s.checkForUpdates()).toBeNull()
    expect(s.updateInfo).toBeNull()
    expect(s.updateError).toEqual({ code: 'ERR_NETWORK_ERROR', params: { cause: 'timeout' } })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.CheckForUpdates.mockRejectedValueOnce(new Error('down'))
    expect(await s.checkForUpdates()).toBeNull()
    expect(log).toHaveBeenCalledWith('Check update failed:', expect.any(Error))
    expect(s.checking).toBe(false)
  })

  it('asks before closing when the shell says a conversion runs, and closes only when told', () => {
    const s = useAppStore()
    const stop = s.watchCloseRequests()
    shell.emit('closeRequested', {})
    expect(s.closeRequested).toBe(true)
    s.answerClose(false)
    expect(s.closeRequested).toBe(false)
    expect(window.App!.window.confirmClose).not.toHaveBeenCalled()
    shell.emit('closeRequested', {})
    s.answerClose(true)
    expect(window.App!.window.confirmClose).toHaveBeenCalledTimes(1)
    stop()
    shell.emit('closeRequested', {})
    expect(s.closeRequested).toBe(false)
  })

  it('drives the window only inside the program, and opens addresses', () => {
    const s = useAppStore()
    s.minimiseWindow()
    s.toggleMaximiseWindow()
    s.quitApp()
    s.openExternal('https://example.org/d')
    s.openExternal('')
    const w = window.App!.window
    expect(w.minimise).toHaveBeenCalledTimes(1)
    expect(w.toggleMaximise).toHaveBeenCalledTimes(1)
    expect(w.quit).toHaveBeenCalledTimes(1)
    expect(w.openExternal).toHaveBeenCalledTimes(1)
    expect(w.openExternal).toHaveBeenCalledWith('https://example.org/d')
    // Without the shell (a plain browser) the window buttons do nothing.
    ;(window.App as { isDesktop: boolean }).isDesktop = false
    s.minimiseWindow()
    s.quitApp()
    expect(w.minimise).toHaveBeenCalledTimes(1)
    expect(w.quit).toHaveBeenCalledTimes(1)
  })
})
