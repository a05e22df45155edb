import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import router from './router'
import vuetify, { toolkitLocale } from './plugins/vuetify'
import i18n from './i18n'
import { followPageLanguage } from './i18n/pageLanguage'
import './styles/a11y.css'

// In a plain browser during development a mock of the engine stands in for the shell. The branch
// is dropped from the shipped build, and the mock's module with it.
async function installDevelopmentShell() {
  if (window.App) return
  const { createMockApp } = await import('./bridge/mock')
  window.App = createMockApp()
}

function mount() {
  createApp(App).use(createPinia()).use(router).use(i18n).use(vuetify).mount('#app')
  followPageLanguage(vuetify, toolkitLocale)
}

if (import.meta.env.DEV) installDevelopmentShell().then(mount)
else mount()
