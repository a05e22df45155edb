// The one module that touches window.App, the object the desktop shell injects. Stores call the
// typed functions of api.ts, which come through here. In a development build in a plain browser
// main.ts installs the mock (mock.ts) as window.App first; the shipped page never holds the mock.
import type { BridgeEvents, DialogTitles, Result } from './types'

export type { AppError, DialogTitles, Result } from './types'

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

// Window controls that do nothing: outside the program there is no window to control.
export function inertWindow(): DesktopApp['window'] {
  const nothing = () => {}
  return {
    minimise: nothing,
    toggleMaximise: nothing,
    quit: nothing,
    confirmClose: nothing,
    startDrag: nothing,
    openExternal: nothing,
    setLanguage: nothing,
    ready: nothing,
    notifyTaskEnded: nothing,
  }
}

// Without a shell every call fails and no event comes: the page shows its empty state.
const noShell: DesktopApp = new Proxy(
  { on: () => () => {}, off() {}, window: inertWindow(), isDesktop: false },
  {
    get(target, prop: string) {
      if (prop in target) return (target as Record<string, unknown>)[prop]
      return () => Promise.reject(new Error('no desktop shell'))
    },
  },
) as DesktopApp

export function desktop(): DesktopApp {
  return window.App ?? noShell
}

export function hasShell(): boolean {
  return window.App?.isDesktop === true
}

// Calls one bridge method by name; api.ts gives each method its types. The promise rejects when
// the call itself fails (no Result came back), which callers tell apart from a Result with
// success false.
export function call<T>(method: string, ...args: unknown[]): Promise<Result<T>> {
  try {
    return Promise.resolve(desktop()[method](...args)) as Promise<Result<T>>
  } catch (e) {
    return Promise.reject(e)
  }
}

export function onEvent<K extends keyof BridgeEvents>(name: K, fn: (payload: BridgeEvents[K]) => void): () => void {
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
