import 'vuetify/styles'
import './theme.css'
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

// Both themes keep text at WCAG AA contrast (4.5:1 and up) on the surfaces they are shown on,
// tinted alert and chip backgrounds included. Besides the toolkit's names: surface-soft (rows,
// cards inside cards), line and line-strong (borders), text-strong and text-soft (body and
// secondary text).
export const LIGHT_THEME = 'transmutoLight'
export const DARK_THEME = 'transmutoDark'
const themes = {
  [LIGHT_THEME]: {
    dark: false,
    colors: {
      primary: '#1565C0',
      secondary: '#9A3412',
      accent: '#1E6B24',
      error: '#C62828',
      warning: '#9A3412',
      info: '#01579B',
      success: '#1E6B24',
      background: '#F5F7FA',
      surface: '#FFFFFF',
      'surface-soft': '#F8FAFC',
      line: '#E2E8F0',
      'line-strong': '#CBD5E1',
      'text-strong': '#1E293B',
      'text-soft': '#475569',
    },
  },
  [DARK_THEME]: {
    dark: true,
    colors: {
      primary: '#90CAF9',
      secondary: '#FFB74D',
      accent: '#81C784',
      error: '#FF8A80',
      warning: '#FFB74D',
      info: '#4FC3F7',
      success: '#81C784',
      background: '#0F172A',
      surface: '#1E293B',
      'surface-soft': '#273449',
      line: '#334155',
      'line-strong': '#475569',
      'text-strong': '#F1F5F9',
      'text-soft': '#CBD5E1',
    },
  },
}

export const THEME_KEY = 'app_theme'

// The theme of the last choice; at the first start, the system's preference.
export function initialTheme(): string {
  let stored: string | null = null
  try {
    stored = localStorage.getItem(THEME_KEY)
  } catch {
    stored = null
  }
  if (stored === LIGHT_THEME || stored === DARK_THEME) return stored
  const dark = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches
  return dark ? DARK_THEME : LIGHT_THEME
}

export function storeTheme(name: string) {
  try {
    localStorage.setItem(THEME_KEY, name)
  } catch (e) {
    console.error('Failed to store theme:', e)
  }
}

const theme = { defaultTheme: initialTheme(), themes }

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
