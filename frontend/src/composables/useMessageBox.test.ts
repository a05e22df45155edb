import { afterEach, describe, expect, it } from 'vitest'
import { useMessageBox, useMessageBoxHost } from './useMessageBox'

afterEach(() => {
  const host = useMessageBoxHost()
  while (host.current.value) host.answer(false)
})

// The dialog that shows these boxes is exercised in the real window (e2e/workspace.test.mjs).
describe('in-page message boxes', () => {
  it('shows one box at a time, in the order asked, and answers each in turn', async () => {
    const host = useMessageBoxHost()
    const { alert, confirm } = useMessageBox()
    const first = confirm('first?')
    const second = alert('second')
    const third = confirm('third?')
    expect(host.current.value).toMatchObject({ kind: 'confirm', text: 'first?' })
    host.answer(true)
    expect(await first).toBe(true)
    expect(host.current.value).toMatchObject({ kind: 'alert', text: 'second' })
    host.answer(true)
    await expect(second).resolves.toBeUndefined()
    expect(host.current.value).toMatchObject({ kind: 'confirm', text: 'third?' })
    host.answer(false)
    expect(await third).toBe(false)
    expect(host.current.value).toBeNull()
  })

  it('answers nothing when no box is shown', () => {
    const host = useMessageBoxHost()
    expect(() => host.answer(true)).not.toThrow()
    expect(host.current.value).toBeNull()
  })
})
