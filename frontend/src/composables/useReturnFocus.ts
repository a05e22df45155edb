import { nextTick, watch, type Ref } from 'vue'

// Puts the keyboard focus back where it was when `open` turned true, once it turns false again:
// a dialog opened from code (not from an activator the toolkit knows) would otherwise leave the
// focus on the page's body when it closes.
export function useReturnFocus(open: Ref<boolean>) {
  let opener: HTMLElement | null = null
  watch(open, async (isOpen) => {
    if (isOpen) {
      const active = document.activeElement
      opener = active instanceof HTMLElement && active !== document.body ? active : null
      return
    }
    const target = opener
    opener = null
    await nextTick()
    const active = document.activeElement
    const lost = !active || active === document.body || !!active.closest('.v-overlay')
    if (target?.isConnected && lost) target.focus({ preventScroll: true })
  })
}
