import { computed, shallowReactive } from 'vue'

// In-page message and confirmation boxes, in place of the web view's own alert() and confirm(),
// whose window titles, buttons and look the page cannot put into its language. One box shows
// at a time; later ones wait their turn.
interface Box {
  kind: 'alert' | 'confirm'
  text: string
  answer: (ok: boolean) => void
}

const queue = shallowReactive<Box[]>([])

function ask(kind: Box['kind'], text: string): Promise<boolean> {
  return new Promise((resolve) => queue.push({ kind, text, answer: resolve }))
}

export function useMessageBox() {
  return {
    // Shows a message; resolves when the user closes it.
    alert: async (text: string) => void (await ask('alert', text)),
    // Asks a yes-or-no question; resolves true only when the user confirms.
    confirm: (text: string) => ask('confirm', text),
  }
}

// For the one component that shows the boxes: the box on screen, and its answer.
export function useMessageBoxHost() {
  return {
    current: computed(() => queue[0] ?? null),
    answer(ok: boolean) {
      const box = queue.shift()
      box?.answer(box.kind === 'confirm' && ok)
    },
  }
}
