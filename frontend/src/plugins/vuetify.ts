import 'vuetify/styles'
import { createVuetify } from 'vuetify'
import { aliases } from 'vuetify/iconsets/mdi'
import { mdiByName } from './icons'
import { en, zhHans } from 'vuetify/locale'
import i18n from '../i18n'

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
        // Darker than Material's 500 shades where text or white-on-colour must reach 4.5:1.
        primary: '#1976D2',
        secondary: '#FF9800',
        accent: '#4CAF50',
        error: '#D32F2F',
        warning: '#FFC107',
        info: '#00BCD4',
        success: '#2E7D32',
        background: '#F5F5F5',
      },
    },
  },
}

// The toolkit's own texts (a field's clear button, the page selector's labels) follow the page's
// language: its Simplified Chinese set for zh-CN, English otherwise.
export function toolkitLocale(code: string): 'zhHans' | 'en' {
  return code === 'zh-CN' ? 'zhHans' : 'en'
}
const locale = { locale: toolkitLocale(i18n.global.locale.value), fallback: 'en', messages: { en, zhHans } }

// Also used by the component tests, so that they render what the page renders.
export const vuetifyOptions = {
  icons: { defaultSet: 'mdi', aliases, sets: { mdi: mdiByName } },
  defaults,
  theme,
  locale,
}

export default createVuetify(vuetifyOptions)
