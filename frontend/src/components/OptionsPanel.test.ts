import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Locale } from '../i18n'
import { useConversionStore } from '../stores/conversion'
import { installFakeShell, type FakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import OptionsPanel from './OptionsPanel.vue'
import PresetMenu from './PresetMenu.vue'

const options = [
  { key: 'title', type: 'string', labelKey: 'option.bookTitle.label', descKey: 'option.notInCatalogue.desc', defaultValue: 'Untitled' },
  { key: 'width', type: 'int', labelKey: 'option.width.label', descKey: 'option.width.desc', defaultValue: 0 },
  { key: 'keep', type: 'bool', labelKey: 'option.notInCatalogue.label', defaultValue: true },
  { key: 'sizes', type: 'select', labelKey: '', defaultValue: 'multi',
    options: [{ value: '16', labelKey: 'iconSize.16' }, { value: 'multi', labelKey: 'iconSize.multi' }] },
  { key: 'odd', type: 'color', labelKey: 'option.odd.label', defaultValue: '#fff' },
]

let shell: FakeShell
beforeEach(() => {
  freshPinia()
  shell = installFakeShell()
  // A fresh list for every call, as the engine's JSON answer is.
  shell.api.GetConversionOptions.mockImplementation(async () => ({ success: true, data: options.map((o) => ({ ...o })) }))
  shell.api.GetToolStatus.mockResolvedValue({ success: true, data: null })
  shell.api.ListPresets.mockResolvedValue({ success: true, data: [] })
})
afterEach(() => {
  cleanupPage()
  vi.restoreAllMocks()
})

describe('options panel', () => {
  it('shows one field per known type with catalogue labels or fallbacks, and copies values', async () => {
    const store = useConversionStore()
    await store.setSourceFormat('png')
    await store.setTargetFormat('ico')
    const w = mountPage(OptionsPanel)
    await flushPromises()
    expect(w.find('[data-testid=option-title] input').attributes('placeholder')).toBe('Untitled')
    expect(w.find('[data-testid=option-title]').text()).toContain('Book Title')
    expect(w.find('[data-testid=option-width] input').attributes('type')).toBe('number')
    expect(w.find('[data-testid=option-keep] input[type=checkbox]').exists()).toBe(true)
    expect(w.find('[data-testid=option-keep]').text()).toContain('option.notInCatalogue.label')
    expect(w.find('[data-testid=option-sizes]').text()).toContain('sizes')
    expect(w.find('[data-testid=option-sizes]').text()).toContain('Multiple Sizes')
    expect(w.find('[data-testid=option-odd]').exists()).toBe(false)
    expect(store.conversionOptionsValues).toEqual({ title: 'Untitled', width: 0, keep: true, sizes: 'multi', odd: '#fff' })

    await w.find('[data-testid=option-width] input').setValue('640')
    expect(store.conversionOptionsValues.width).toBe(640)
    await w.find('[data-testid=option-width] input').setValue('')
    expect(store.conversionOptionsValues.width).toBe('')
    await w.find('[data-testid=reset-options]').trigger('click')
    expect(store.conversionOptionsValues.width).toBe(0)
  })

  it('renders its fields with the shared defaults: outlined, comfortable, a hint only where described', async () => {
    const store = useConversionStore()
    await store.setSourceFormat('png')
    await store.setTargetFormat('ico')
    const w = mountPage(OptionsPanel)
    await flushPromises()
    for (const key of ['title', 'width', 'sizes']) {
      const field = w.find(`[data-testid=option-${key}]`)
      expect(field.find('.v-field--variant-outlined').exists(), key).toBe(true)
      expect(field.find('.v-input--density-comfortable').exists(), key).toBe(true)
      expect(field.find('.v-input__details').exists(), key).toBe(key === 'width')
    }
    expect(w.find('[data-testid=option-width] .v-messages').text()).toBe('Output image width (pixels), 0 for auto')
    expect(w.find('[data-testid=option-keep] .v-switch .text-primary').exists()).toBe(true)
    expect(w.find('[data-testid=reset-options]').classes()).toContain('v-btn--variant-text')
    w.unmount()
    // The list emptied, then loaded again by the new panel.
    shell.api.GetConversionOptions.mockResolvedValueOnce({ success: true, data: [] })
    await store.loadConversionOptions()
    expect(store.conversionOptions).toEqual([])
    const zh = mountPage(OptionsPanel, 'zh-CN')
    await flushPromises()
    expect(zh.find('[data-testid=option-width] .v-messages').text()).toBe('输出图片的宽度（像素），0 表示自动')
  })

  for (const [locale, label, hint] of [
    ['en-US', 'Replace files with the same name', 'both are kept and the new file is named "name (2)"'],
    ['zh-CN', '覆盖同名文件', '新文件命名为“名称 (2)”'],
  ] as const) {
    it(`${locale}: offers to replace existing outputs, off by default`, async () => {
      const store = useConversionStore()
      await store.setSourceFormat('png')
      await store.setTargetFormat('ico')
      const w = mountPage(OptionsPanel, locale)
      await flushPromises()
      const toggle = w.find('[data-testid=overwrite]')
      expect(toggle.text()).toContain(label)
      expect(toggle.text()).toContain(hint)
      expect(store.overwriteExisting).toBe(false)
      await toggle.find('input[type=checkbox]').setValue(true)
      expect(store.overwriteExisting).toBe(true)
    })
  }

  for (const [locale, label, menu] of [
    ['en-US', 'Keep folder structure', 'Presets'],
    ['zh-CN', '保留文件夹结构', '预设'],
  ] as const) {
    it(`${locale}: keeps folder structure on request and applies a preset's values`, async () => {
      localStorage.clear()
      const store = useConversionStore()
      await store.setSourceFormat('png')
      await store.setTargetFormat('ico')
      const w = mountPage(OptionsPanel, locale)
      await flushPromises()
      const toggle = w.find('[data-testid=keep-structure]')
      expect(toggle.text()).toContain(label)
      expect(store.keepStructure).toBe(false)
      await toggle.find('input[type=checkbox]').setValue(true)
      expect(store.keepStructure).toBe(true)

      const button = w.find('[data-testid=preset-menu]')
      expect(button.attributes('aria-label')).toBe(menu)
      expect(shell.api.ListPresets).toHaveBeenCalledWith('png', 'ico')
      w.findComponent(PresetMenu).vm.$emit('apply', { title: 'Saved', width: 32, keep: false, sizes: '16', odd: '#fff' })
      await flushPromises()
      expect(store.conversionOptionsValues).toEqual({ title: 'Saved', width: 32, keep: false, sizes: '16', odd: '#fff' })
      expect((w.find('[data-testid=option-width] input').element as HTMLInputElement).value).toBe('32')
    })
  }

  it('asks for a pair first', async () => {
    const w = mountPage(OptionsPanel)
    await flushPromises()
    expect(w.text()).toContain('Please select conversion format first')
  })
})

describe('missing-tool notice', () => {
  const pairs = [
    { from: 'mp3', to: 'wav', category: 'audio', icon: 'mdi-music' },
    { from: 'wav', to: 'mp3', category: 'audio', icon: 'mdi-music', tool: 'ffmpeg' },
    { from: 'epub', to: 'mobi', category: 'ebook', icon: 'mdi-book-open', tool: 'calibre' },
    { from: 'epub', to: 'md', category: 'ebook', icon: 'mdi-book-open' },
  ]
  const tools = (ffmpeg: boolean, calibre: boolean) => ({
    success: true,
    data: {
      ffmpeg: { installed: ffmpeg, version: ffmpeg ? '5.1' : '', path: ffmpeg ? '/usr/bin/ffmpeg' : '' },
      calibre: { installed: calibre, version: '', path: '' },
    },
  })
  let shell: FakeShell
  beforeEach(() => {
    shell = installFakeShell()
    shell.api.GetConversionOptions.mockResolvedValue({ success: true, data: [] })
  })

  async function panelFor(pair: string, locale: Locale) {
    const store = useConversionStore()
    shell.api.GetSupportedFormats.mockResolvedValue({ success: true, data: pairs })
    await store.loadSupportedFormats()
    const [from, to] = pair.split('->')
    await store.setSourceFormat(from)
    await store.setTargetFormat(to)
    const w = mountPage(OptionsPanel, locale)
    await flushPromises()
    return { w, store, notice: () => w.find('[data-testid=tool-missing]') }
  }

  const texts = {
    'en-US': {
      ffmpeg: ['This conversion needs FFmpeg, which is not installed.',
        'Install FFmpeg from https://ffmpeg.org/download.html or add it to the system PATH, then check again.'],
      calibre: ['This conversion needs Calibre, which is not installed.',
        'Install Calibre from https://calibre-ebook.com/download and make sure ebook-convert is on the system PATH, then check again.'],
      buttons: ['Download Page', 'Check Again'],
    },
    'zh-CN': {
      ffmpeg: ['此转换需要 FFmpeg，但尚未安装。', '请从 https://ffmpeg.org/download.html 安装 FFmpeg，或将其加入系统 PATH，然后重新检查。'],
      calibre: ['此转换需要 Calibre，但尚未安装。',
        '请从 https://calibre-ebook.com/download 安装 Calibre，并确保 ebook-convert 位于系统 PATH 中，然后重新检查。'],
      buttons: ['下载页面', '重新检查'],
    },
  }

  for (const locale of ['en-US', 'zh-CN'] as const) {
    it(`${locale}: names the missing tool with its install hint, and only for pairs that need it`, async () => {
      shell.api.GetToolStatus.mockResolvedValue(tools(false, false))
      const wavMp3 = await panelFor('wav->mp3', locale)
      expect(wavMp3.notice().text()).toContain(texts[locale].ffmpeg[0])
      expect(wavMp3.notice().text()).toContain(texts[locale].ffmpeg[1])
      for (const b of texts[locale].buttons) expect(wavMp3.notice().text()).toContain(b)
      wavMp3.w.unmount()

      const epubMobi = await panelFor('epub->mobi', locale)
      expect(epubMobi.notice().text()).toContain(texts[locale].calibre[0])
      expect(epubMobi.notice().text()).toContain(texts[locale].calibre[1])
      // Pairs converted in process never show it, and the status is asked for only once.
      await epubMobi.store.setTargetFormat('md')
      await flushPromises()
      expect(epubMobi.notice().exists()).toBe(false)
      await epubMobi.store.setSourceFormat('mp3')
      await epubMobi.store.setTargetFormat('wav')
      await flushPromises()
      expect(epubMobi.notice().exists()).toBe(false)
      expect(shell.api.GetToolStatus).toHaveBeenCalledTimes(1)
    })
  }

  it('disappears after the tool is installed and checked again; opens the download page', async () => {
    shell.api.GetToolStatus.mockResolvedValue(tools(true, false))
    const { w, notice } = await panelFor('epub->mobi', 'en-US')
    expect(notice().exists()).toBe(true)
    await w.find('[data-testid=tool-download]').trigger('click')
    expect(window.App!.window.openExternal).toHaveBeenCalledWith('https://calibre-ebook.com/download')
    shell.api.GetToolStatus.mockResolvedValue(tools(true, true))
    await w.find('[data-testid=tool-recheck]').trigger('click')
    await flushPromises()
    expect(shell.api.GetToolStatus).toHaveBeenCalledTimes(2)
    expect(notice().exists()).toBe(false)
  })

  it('shows nothing while the status is unknown (an engine without GetToolStatus)', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.GetToolStatus.mockRejectedValue(new TypeError('App.GetToolStatus is not a function'))
    const { notice } = await panelFor('wav->mp3', 'en-US')
    expect(notice().exists()).toBe(false)
  })
})
