// The one module that talks to the desktop shell. Views and stores call these functions; nothing
// else touches window.App. In a plain browser (development) a mock stands in.
import { createMockApp } from './mock'

export interface AppError {
  code: string
  params?: Record<string, unknown>
}

// The native dialogs' titles in the page's language.
export interface DialogTitles {
  selectFiles: string
  selectOutputDirectory: string
}

export interface Result<T = unknown> {
  success: boolean
  data?: T
  error?: AppError
}

export interface DesktopApp {
  on(name: string, fn: (payload: any) => void): () => void
  off(name: string): void
  window: {
    minimise(): void
    toggleMaximise(): void
    quit(): void
    // The user agreed to close while a conversion runs (the shell sent "closeRequested").
    confirmClose(): void
    startDrag(): void
    openExternal(url: string): void
    // Tells the shell the page's language, so that native dialogs speak it too, with the
    // dialogs' titles in that language.
    setLanguage(code: string, titles: DialogTitles): void
    // The page listens for "filesOpened": the shell sends the files it was started with.
    ready(): void
    // A desktop notification, shown only while the window is not the active one.
    notifyTaskEnded(title: string, body: string): void
  }
  isDesktop: boolean
  [method: string]: any
}

declare global {
  interface Window {
    App?: DesktopApp
  }
}

let mock: DesktopApp | null = null

export function desktop(): DesktopApp {
  if (window.App) return window.App
  if (!mock) mock = createMockApp()
  return mock
}

export function hasShell(): boolean {
  return window.App?.isDesktop === true
}

// Calls one bridge method. The promise rejects when the call itself fails (no Result came back),
// which callers tell apart from a Result with success false.
export function invoke<T = unknown>(method: string, ...args: unknown[]): Promise<Result<T>> {
  try {
    return Promise.resolve(desktop()[method](...args)) as Promise<Result<T>>
  } catch (e) {
    return Promise.reject(e)
  }
}

export function onEvent<T = unknown>(name: string, fn: (payload: T) => void): () => void {
  return desktop().on(name, fn)
}

export const windowControls = {
  minimise: () => desktop().window.minimise(),
  toggleMaximise: () => desktop().window.toggleMaximise(),
  quit: () => desktop().window.quit(),
  confirmClose: () => desktop().window.confirmClose(),
  startDrag: () => desktop().window.startDrag(),
  openExternal: (url: string) => desktop().window.openExternal(url),
  ready: () => desktop().window.ready(),
  notifyTaskEnded: (title: string, body: string) => desktop().window.notifyTaskEnded(title, body),
  setLanguage: (code: string, titles: DialogTitles) => desktop().window.setLanguage?.(code, titles),
}
