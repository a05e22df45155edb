import { watch } from 'vue'
import { windowControls } from '../bridge/desktop'
import i18n from './index'

// What speaks the page's language besides the catalogue: the toolkit's own texts, the document's
// language (for screen readers and the choice of CJK glyphs) and the shell's native dialogs.
export interface LanguageFollower {
  locale: { current: { value: string } }
}

// The document's language: "en" for English as the page ships, the locale code otherwise.
export function documentLanguage(code: string): string {
  return code === 'zh-CN' ? 'zh-CN' : 'en'
}

export function followPageLanguage(toolkit: LanguageFollower, toolkitLocale: (code: string) => string) {
  return watch(
    i18n.global.locale,
    (code) => {
      toolkit.locale.current.value = toolkitLocale(code)
      document.documentElement.lang = documentLanguage(code)
      const t = i18n.global.t
      windowControls.setLanguage(code, {
        selectFiles: t('file.selectFiles'),
        selectOutputDirectory: t('file.selectOutputDirectory'),
      })
    },
    { immediate: true },
  )
}
