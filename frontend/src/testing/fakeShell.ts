// A stand-in for the desktop shell in unit tests: every bridge method is a vi.fn() created on
// first use, events can be emitted by hand, and replies can be held back to be answered in any
// order.
import { vi, type Mock } from 'vitest'
import type { DesktopApp } from '../bridge/desktop'

export interface FakeShell {
  api: Record<string, Mock>
  emit(name: string, payload: unknown): void
  // Makes `method` answer only when the test releases the reply; returns the pending replies in
  // call order.
  holdReplies(method: string): Array<(value: unknown) => void>
  called(method: string): boolean
}

export function installFakeShell(): FakeShell {
  const fns: Record<string, Mock> = {}
  const handlers = new Map<string, Array<(p: unknown) => void>>()
  const api = new Proxy(fns, {
    get: (t, prop: string) => (t[prop] ??= vi.fn()),
    set: (t, prop: string, v) => ((t[prop] = v), true),
  })
  const shell = {
    isDesktop: true,
    on(name: string, fn: (p: unknown) => void) {
      handlers.set(name, [...(handlers.get(name) ?? []), fn])
      return () => handlers.set(name, (handlers.get(name) ?? []).filter((f) => f !== fn))
    },
    off: (name: string) => handlers.delete(name),
    window: { minimise: vi.fn(), toggleMaximise: vi.fn(), quit: vi.fn(), confirmClose: vi.fn(), startDrag: vi.fn(), openExternal: vi.fn(), ready: vi.fn(), notifyTaskEnded: vi.fn(), setLanguage: vi.fn() },
  }
  window.App = new Proxy(shell, {
    get: (target, prop: string) => (prop in target ? target[prop as keyof typeof shell] : api[prop]),
  }) as unknown as DesktopApp
  return {
    api,
    emit: (name, payload) => (handlers.get(name) ?? []).forEach((fn) => fn(payload)),
    holdReplies(method) {
      const replies: Array<(value: unknown) => void> = []
      api[method].mockImplementation(() => new Promise((resolve) => replies.push(resolve)))
      return replies
    },
    called: (method) => method in fns && fns[method].mock.calls.length > 0,
  }
}

export function removeFakeShell() {
  delete window.App
}
