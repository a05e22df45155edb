import { createI18n, type MessageContext } from 'vue-i18n'
import enUS from './locales/en-US.json'
import zhCN from './locales/zh-CN.json'

export const LANGUAGE_KEY = 'app_language'
export const LOCALES = ['en-US', 'zh-CN'] as const
export type Locale = (typeof LOCALES)[number]

// The locale stored by the last choice, or English.
export function storedLocale(): Locale {
  let stored: string | null = null
  try {
    stored = localStorage.getItem(LANGUAGE_KEY)
  } catch {
    stored = null
  }
  return (LOCALES as readonly string[]).includes(stored ?? '') ? (stored as Locale) : 'en-US'
}

// Our messages are plain text with {name} placeholders and nothing else: "Pipe (|)" or an "@"
// must show as written, so vue-i18n's own message syntax (plurals, linked keys) is replaced by
// this compiler.
export function compilePlain(message: unknown) {
  const text = typeof message === 'string' ? message : ''
  return (ctx: MessageContext) =>
    text.replace(/\{(\w+)\}/g, (whole, name: string) => {
      const value = ctx.named(name)
      return value === undefined || value === null ? whole : String(value)
    })
}

export const catalogue = { 'en-US': enUS, 'zh-CN': zhCN }

export function makeI18n(locale: Locale = storedLocale(), messages: Record<string, object> = catalogue) {
  return createI18n({
    legacy: false,
    locale,
    fallbackLocale: 'zh-CN',
    messages: messages as typeof catalogue,
    messageCompiler: compilePlain as never,
    missingWarn: false,
    fallbackWarn: false,
  })
}

const i18n = makeI18n()
export default i18n

// Translate outside components: the message in the current locale, else in zh-CN, else the key
// itself; an empty key gives an empty text.
export function translate(key: string, params?: Record<string, unknown>): string {
  if (!key) return ''
  return params ? i18n.global.t(key, params) : i18n.global.t(key)
}

// Whether either locale holds the key.
export function hasMessage(key: string): boolean {
  return !!key && (i18n.global.te(key, 'en-US') || i18n.global.te(key, 'zh-CN'))
}

export function setLocale(locale: Locale) {
  i18n.global.locale.value = locale
}
