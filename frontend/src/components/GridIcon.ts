import { h, type VNode } from 'vue'
import { iconPaths } from '../plugins/iconPaths'

// An icon with the same markup and classes as the toolkit's icon component, made as a plain
// element tree: no component instance and no reactive state (even a function component gets
// an instance of its own). The pair grid shows two icons on each of its 200-odd cards; as
// toolkit components (an icon and its SVG child each, with their own computed sizes, colours
// and theme) they held a large share of the page's memory at idle. The grid shows it through
// `<component :is>`, which renders a given tree as it is.
// `color` is a theme or palette colour name (primary, blue); `theme` the current theme's name.
export interface GridIconProps {
  icon: string
  size: number
  color: string
  theme: string
}

export function gridIcon({ icon, size, color, theme }: GridIconProps): VNode {
  return h(
    'i',
    {
      class: ['mdi', icon, 'v-icon', 'notranslate', `v-theme--${theme}`, `text-${color}`],
      'aria-hidden': 'true',
      style: { fontSize: `${size}px`, height: `${size}px`, width: `${size}px` },
    },
    [
      h('svg', { class: 'v-icon__svg', xmlns: 'http://www.w3.org/2000/svg', viewBox: '0 0 24 24', role: 'img', 'aria-hidden': 'true' }, [
        h('path', { d: iconPaths[icon] ?? '' }),
      ]),
    ],
  )
}
