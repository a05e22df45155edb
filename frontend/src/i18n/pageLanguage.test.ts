import { nextTick } from 'vue'
import { afterEach, describe, expect, it } from 'vitest'
import { createVuetify } from 'vuetify'
import { installFakeShell } from '../testing/fakeShell'
import { toolkitLocale, vuetifyOptions } from '../plugins/vuetify'
import i18n, { setLocale } from './index'
import { followPageLanguage } from './pageLanguage'

afterEach(() => {
  setLocale('en-US')
  delete window.App
})

describe('the page language beyond the catalogue', () => {
  it("moves the toolkit's texts, the document language and the shell's dialogs along", async () => {
    const shell = installFakeShell()
    const toolkit = createVuetify(vuetifyOptions)
    const stop = followPageLanguage(toolkit, toolkitLocale)
    expect(document.documentElement.lang).toBe('en')
    expect(toolkit.locale.t('$vuetify.pagination.ariaLabel.next')).toBe('Next page')
    expect(shell.api).toBeDefined()
    const setLanguage = window.App!.window.setLanguage as unknown as { mock: { calls: unknown[][] } }
    expect(setLanguage.mock.calls.at(-1)).toEqual(['en-US', { selectFiles: 'Select Files', selectOutputDirectory: 'Select Output Directory' }])

    setLocale('zh-CN')
    await nextTick()
    expect(i18n.global.locale.value).toBe('zh-CN')
    expect(document.documentElement.lang).toBe('zh-CN')
    expect(toolkit.locale.current.value).toBe('zhHans')
    expect(toolkit.locale.t('$vuetify.pagination.ariaLabel.next')).toBe('下一页')
    expect(setLanguage.mock.calls.at(-1)).toEqual(['zh-CN', { selectFiles: '选择文件', selectOutputDirectory: '选择输出目录' }])
    stop()
  })
})
