import { createI18n } from 'vue-i18n'

const messages = {
  'en-US': { app: { name: 'Transmuto' } },
  'zh-CN': { app: { name: 'Transmuto' } },
}

const stored = typeof localStorage !== 'undefined' ? localStorage.getItem('app_language') : null

export default createI18n({
  legacy: false,
  locale: stored === 'en-US' || stored === 'zh-CN' ? stored : 'zh-CN',
  fallbackLocale: 'zh-CN',
  messages,
})
