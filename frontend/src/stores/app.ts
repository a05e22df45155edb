import { defineStore } from 'pinia'
import { ref } from 'vue'
import i18n, { LANGUAGE_KEY } from '../i18n'

export const useAppStore = defineStore('app', () => {
  const language = ref<string>(i18n.global.locale.value)

  // Records the choice for the next start.
  function setLanguage(code: string) {
    language.value = code
    try {
      localStorage.setItem(LANGUAGE_KEY, code)
    } catch (e) {
      console.error('Failed to store language:', e)
    }
  }

  return { language, setLanguage }
})
