// Mounting page components in unit tests the way the page mounts them: a fresh Pinia, the
// page's Vuetify options (theme and defaults) and the catalogue in the chosen locale.
import { mount } from '@vue/test-utils'
import { createPinia, getActivePinia, setActivePinia } from 'pinia'
import { createVuetify } from 'vuetify'
import type { Component } from 'vue'
import { makeI18n, type Locale } from '../i18n'
import { vuetifyOptions } from '../plugins/vuetify'

// happy-dom has no ResizeObserver, which several toolkit components create.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as never

// Nor the visual viewport, which the toolkit's dialogs follow.
globalThis.visualViewport ??= Object.assign(new EventTarget(), {
  width: 1280, height: 800, offsetLeft: 0, offsetTop: 0, pageLeft: 0, pageTop: 0, scale: 1,
}) as never

export function freshPinia() {
  const pinia = createPinia()
  setActivePinia(pinia)
  return pinia
}

export function mountPage(component: Component, locale: Locale = 'en-US') {
  return mount(component, {
    global: { plugins: [getActivePinia()!, createVuetify(vuetifyOptions), makeI18n(locale)] },
    attachTo: document.body,
  })
}

export function cleanupPage() {
  delete window.App
  document.body.innerHTML = ''
}
