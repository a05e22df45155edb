import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import router from './router'
import vuetify, { toolkitLocale } from './plugins/vuetify'
import i18n from './i18n'
import { followPageLanguage } from './i18n/pageLanguage'
import './styles/a11y.css'

createApp(App).use(createPinia()).use(router).use(i18n).use(vuetify).mount('#app')
followPageLanguage(vuetify, toolkitLocale)
