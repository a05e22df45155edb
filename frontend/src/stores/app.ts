import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import { api } from '../bridge/api'
import { hasShell, onEvent, windowControls } from '../bridge/desktop'
import type { AppError, Notice, UpdateInfo } from '../bridge/types'
import i18n, { LANGUAGE_KEY } from '../i18n'

export type { Notice, UpdateInfo } from '../bridge/types'

// The application as a whole (state read-only outside; changed through the actions): the language choice, the program's version and update checks, and
// the window the page lives in.
export const useAppStore = defineStore('app', () => {
  const language = ref<string>(i18n.global.locale.value)
  const version = ref('1.0.0')
  const checking = ref(false)
  const updateInfo = ref<UpdateInfo | null>(null)
  // Why the last check failed: the engine's coded error, or a code of the page's own when the
  // call itself failed. Null after a check that answered.
  const updateError = ref<AppError | null>(null)
  const notices = ref<Notice[]>([])

  // The check at start and one from the dialog may overlap; only the newest answer is kept.
  let updateRequest = 0

  // Records the choice for the next start.
  function setLanguage(code: string) {
    language.value = code
    try {
      localStorage.setItem(LANGUAGE_KEY, code)
    } catch (e) {
      console.error('Failed to store language:', e)
    }
  }

  async function loadAppInfo() {
    try {
      const r = await api.getAppInfo()
      if (r.success && r.data) version.value = r.data.version
    } catch (e) {
      console.error('Failed to get app info:', e)
    }
  }

  // Runs one update check; resolves with its answer, or null when it failed or a newer check
  // overtook it.
  async function checkForUpdates(): Promise<UpdateInfo | null> {
    const mine = ++updateRequest
    checking.value = true
    updateInfo.value = null
    updateError.value = null
    try {
      const r = await api.checkForUpdates()
      if (mine !== updateRequest) return null
      if (r.success && r.data) {
        updateInfo.value = r.data
        return r.data
      }
      updateError.value = r.error ?? { code: 'ERR_NETWORK_ERROR' }
    } catch (e) {
      console.error('Check update failed:', e)
      if (mine === updateRequest) updateError.value = { code: 'ERR_NETWORK_ERROR', params: { cause: 'noAnswer' } }
    } finally {
      if (mine === updateRequest) checking.value = false
    }
    return null
  }

  // Takes the engine's notices for the user; each is handed out once, so a reload shows none.
  async function loadNotices() {
    try {
      const r = await api.takeNotices()
      if (r.success && r.data) notices.value = [...notices.value, ...r.data]
    } catch (e) {
      console.error('Failed to get notices:', e)
    }
  }
  function dismissNotice() {
    notices.value = notices.value.slice(1)
  }

  // The window buttons do nothing outside the program.
  function minimiseWindow() {
    if (hasShell()) windowControls.minimise()
  }
  function toggleMaximiseWindow() {
    if (hasShell()) windowControls.toggleMaximise()
  }
  function quitApp() {
    if (hasShell()) windowControls.quit()
  }

  // The shell asks before closing while a conversion runs; the page shows the question.
  const closeRequested = ref(false)
  function watchCloseRequests(): () => void {
    return onEvent('closeRequested', () => (closeRequested.value = true))
  }
  function answerClose(close: boolean) {
    closeRequested.value = false
    if (close && hasShell()) windowControls.confirmClose()
  }
  function startWindowDrag() {
    if (hasShell()) windowControls.startDrag()
  }
  function openExternal(url: string) {
    if (url) windowControls.openExternal(url)
  }

  return {
    language: readonly(language),
    version: readonly(version),
    checking: readonly(checking),
    updateInfo: readonly(updateInfo),
    updateError: readonly(updateError),
    notices: readonly(notices),
    loadNotices,
    dismissNotice,
    setLanguage,
    loadAppInfo,
    checkForUpdates,
    minimiseWindow,
    toggleMaximiseWindow,
    quitApp,
    closeRequested: readonly(closeRequested),
    watchCloseRequests,
    answerClose,
    startWindowDrag,
    openExternal,
  }
})
