import { h } from 'vue'
import type { IconProps, IconSet } from 'vuetify'
import { VSvgIcon } from 'vuetify/components'
import { iconPaths } from './iconPaths'

// Material Design Icons by their "mdi-" names, drawn as inline SVG from the paths the page
// bundles (iconPaths) rather than from the icon font, whose stylesheet (over 7,000 rules) and
// 400 kB font the window would otherwise load before its first paint. The element keeps the
// "mdi-<name>" class, so an icon can still be found by its name.
export const mdiByName: IconSet = {
  component: (props: IconProps) => {
    const name = String(props.icon)
    return h(VSvgIcon, { ...props, class: ['mdi', name], icon: iconPaths[name] ?? '' })
  },
}
