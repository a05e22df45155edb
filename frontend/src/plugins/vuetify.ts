import '@mdi/font/css/materialdesignicons.css'
import 'vuetify/styles'
import { createVuetify } from 'vuetify'
import { aliases, mdi } from 'vuetify/iconsets/mdi'

// Props the page's components share, set once here; a component states only where it differs.
const field = { variant: 'outlined', density: 'comfortable', hideDetails: true } as const
const defaults = {
  VTextField: field,
  // The drop-down list of a select keeps the toolkit's own item height.
  VSelect: { ...field, VList: { density: 'default' } },
  VSwitch: { color: 'primary', density: 'comfortable', hideDetails: true },
  VList: { density: 'compact' },
  VBtn: { variant: 'text' },
}

const theme = {
  defaultTheme: 'customTheme',
  themes: {
    customTheme: {
      dark: false,
      colors: {
        primary: '#2196F3',
        secondary: '#FF9800',
        accent: '#4CAF50',
        error: '#F44336',
        warning: '#FFC107',
        info: '#00BCD4',
        success: '#4CAF50',
        background: '#F5F5F5',
      },
    },
  },
}

// Also used by the component tests, so that they render what the page renders.
export const vuetifyOptions = {
  icons: { defaultSet: 'mdi', aliases, sets: { mdi } },
  defaults,
  theme,
}

export default createVuetify(vuetifyOptions)
