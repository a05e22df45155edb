import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import { VIcon } from 'vuetify/components'
import { useTheme } from 'vuetify'
import { DARK_THEME, LIGHT_THEME } from '../plugins/vuetify'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import { gridIcon } from './GridIcon'

beforeEach(() => {
  freshPinia()
})
afterEach(() => {
  cleanupPage()
})

// The grid's icons must look exactly like the toolkit's: the same element, classes, size and
// SVG path, in either theme, so the pair cards do not change when they are drawn this way.
function renderBoth(icon: string, size: number, color: string, themeName: string) {
  const Both = defineComponent(() => {
    const theme = useTheme()
    theme.change(themeName)
    return () =>
      h('div', [
        h('div', { id: 'toolkit' }, [h(VIcon, { icon, size, color })]),
        h('div', { id: 'grid' }, [gridIcon({ icon, size, color, theme: theme.name.value })]),
      ])
  })
  const w = mountPage(Both)
  return { toolkit: shape(w.find('#toolkit').element.firstElementChild!), grid: shape(w.find('#grid').element.firstElementChild!) }
}

// An element as its tag, its attributes (in name order: the two put them in different orders)
// and its children, so two trees compare equal when they would render alike.
type Shape = { tag: string; attrs: [string, string][]; children: Shape[] }
function shape(el: Element): Shape {
  const attrs = [...el.attributes].map((a): [string, string] => [a.name, a.value]).sort((a, b) => a[0].localeCompare(b[0]))
  return { tag: el.tagName.toLowerCase(), attrs, children: [...el.children].map(shape) }
}

describe('grid icon', () => {
  it.each([
    ['mdi-code-json', 20, 'blue', LIGHT_THEME],
    ['mdi-arrow-right', 14, 'primary', LIGHT_THEME],
    ['mdi-image', 20, 'purple', DARK_THEME],
    ['mdi-arrow-right', 14, 'primary', DARK_THEME],
  ])('draws %s at %ipx in %s like the toolkit (%s)', (icon, size, color, themeName) => {
    const { toolkit, grid } = renderBoth(icon, size, color, themeName)
    expect(grid).toEqual(toolkit)
    expect(grid.tag).toBe('i')
    expect(Object.fromEntries(grid.attrs).class).toContain(`v-theme--${themeName}`)
    expect(grid.children[0].children[0].attrs).toEqual([['d', expect.stringMatching(/^M/)]])
  })
})
