import { h, type FunctionalComponent } from 'vue'
import { iconPaths } from '../plugins/iconPaths'

// An icon drawn with the same markup and classes as the toolkit's icon component, but as a plain
// function: no component instance and no reactive state. The pair grid shows two icons on each
// of its 200-odd cards; as toolkit components (an icon and its SVG child each, with their own
// computed sizes, colours and theme) they held a large share of the page's memory at idle.
// `color` is a theme or palette colour name (primary, blue); `theme` the current theme's name.
export interface GridIconProps {
  icon: string
  size: number
  color: string
  theme: string
}

export const GridIcon: FunctionalComponent<GridIconProps> = ({ icon, size, color, theme }) =>
  h(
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
GridIcon.props = ['icon', 'size', 'color', 'theme']
