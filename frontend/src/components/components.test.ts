import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createVuetify } from 'vuetify'
import { makeI18n, type Locale } from '../i18n'
import { vuetifyOptions } from '../plugins/vuetify'
import { useConversionStore } from '../stores/conversion'
import { installFakeShell, type FakeShell } from '../testing/fakeShell'
import FileSelector from './FileSelector.vue'
import OptionsPanel from './OptionsPanel.vue'

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as never

const options = [
  { key: 'title', type: 'string', labelKey: 'option.bookTitle.label', defaultValue: 'Untitled' },
  { key: 'width', type: 'int', labelKey: 'option.width.label', defaultValue: 0 },
  { key: 'keep', type: 'bool', labelKey: 'option.notInCatalogue.label', defaultValue: true },
  { key: 'sizes', type: 'select', labelKey: '', defaultValue: 'multi',
    options: [{ value: '16', labelKey: 'iconSize.16' }, { value: 'multi', labelKey: 'iconSize.multi' }] },
  { key: 'odd', type: 'color', labelKey: 'option.odd.label', defaultValue: '#fff' },
]

let pinia: ReturnType<typeof createPinia>
function mountWith(component: object, locale: Locale = 'en-US') {
  return mount(component, {
    global: { plugins: [pinia, createVuetify(vuetifyOptions), makeI18n(locale)] },
    attachTo: document.body,
  })
}

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  window.App = new Proxy({ isDesktop: true, on: () => () => {} } as any, {
    get: (t, prop: string) =>
      prop in t ? t[prop] : prop === 'GetConversionOptions'
        ? vi.fn().mockResolvedValue({ success: true, data: options })
        : vi.fn().mockResolvedValue({ success: true, data: null }),
  })
})
afterEach(() => {
  delete window.App
  document.body.innerHTML = ''
})

describe('options panel', () => {
  it('shows one field per known type with catalogue labels or fallbacks, and copies values', async () => {
    const store = useConversionStore()
    store.sourceFormat = 'png'
    store.targetFormat = 'ico'
    const w = mountWith(OptionsPanel)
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

  it('renders its fields with the shared defaults: outlined, comfortable, no hint line', async () => {
    const store = useConversionStore()
    store.sourceFormat = 'png'
    store.targetFormat = 'ico'
    const w = mountWith(OptionsPanel)
    await flushPromises()
    for (const key of ['title', 'width', 'sizes']) {
      const field = w.find(`[data-testid=option-${key}]`)
      expect(field.find('.v-field--variant-outlined').exists(), key).toBe(true)
      expect(field.find('.v-input--density-comfortable').exists(), key).toBe(true)
      expect(field.find('.v-input__details').exists(), key).toBe(false)
    }
    expect(w.find('[data-testid=option-keep] .v-switch .text-primary').exists()).toBe(true)
    expect(w.find('[data-testid=reset-options]').classes()).toContain('v-btn--variant-text')
  })

  it('asks for a pair first', async () => {
    const w = mountWith(OptionsPanel)
    await flushPromises()
    expect(w.text()).toContain('Please select conversion format first')
  })
})

describe('missing-tool notice', () => {
  const pairs = [
    { from: 'mp3', to: 'wav', category: 'audio', icon: 'mdi-music' },
    { from: 'wav', to: 'mp3', category: 'audio', icon: 'mdi-music' },
    { from: 'epub', to: 'mobi', category: 'ebook', icon: 'mdi-book-open' },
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
    store.supportedFormats = pairs
    ;[store.sourceFormat, store.targetFormat] = pair.split('->')
    const w = mountWith(OptionsPanel, locale)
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
      epubMobi.store.targetFormat = 'md'
      await flushPromises()
      expect(epubMobi.notice().exists()).toBe(false)
      epubMobi.store.sourceFormat = 'mp3'
      epubMobi.store.targetFormat = 'wav'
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

describe('file selector', () => {
  it('enables start only with files, pair and folder, and is busy while converting', async () => {
    const store = useConversionStore()
    const w = mountWith(FileSelector)
    expect(w.find('[data-testid=drop-zone]').exists()).toBe(true)
    store.addFiles([{ path: '/a.png', name: 'a.png', size: 1536, format: 'png' }])
    await flushPromises()
    expect(w.find('[data-testid=files-count]').text()).toBe('1 files selected')
    expect(w.find('[data-testid=file-0]').text()).toContain('1.50 KB · png')
    const start = () => w.find('[data-testid=start]')
    expect(start().attributes('disabled')).toBeDefined()
    store.targetFormat = 'jpg'
    await flushPromises()
    expect(start().attributes('disabled')).toBeDefined()
    store.outputDirectory = '/out'
    await flushPromises()
    expect(start().attributes('disabled')).toBeUndefined()
    await start().trigger('click')
    expect(w.emitted('startConversion')).toHaveLength(1)
    store.isConverting = true
    await flushPromises()
    expect(start().find('.v-progress-circular').exists()).toBe(true)
    await start().trigger('click')
    expect(w.emitted('startConversion')).toHaveLength(1)
    await w.find('[data-testid=remove-0]').trigger('click')
    expect(w.find('[data-testid=drop-zone]').exists()).toBe(true)
    expect(store.sourceFormat).toBe('')
  })
})

describe('file selector and the shell drop', () => {
  it('marks the zone while dragged over it and adds only files dropped on it', async () => {
    const shell = installFakeShell()
    shell.api.GetFileInfo.mockImplementation(async (path: string) => ({
      success: true, data: { path, name: path.slice(1), size: 2048, format: 'png' },
    }))
    const store = useConversionStore()
    const w = mountWith(FileSelector)
    const zone = () => w.find('[data-testid=drop-zone]')
    const box = { left: 10, top: 10, right: 110, bottom: 60 }
    zone().element.getBoundingClientRect = () => ({ ...box, x: 10, y: 10, width: 100, height: 50 }) as DOMRect
    shell.emit('filesDragging', { x: 20, y: 20 })
    await flushPromises()
    expect(zone().classes()).toContain('active')
    shell.emit('filesDragging', { x: 200, y: 20 })
    await flushPromises()
    expect(zone().classes()).not.toContain('active')
    shell.emit('filesDropped', { paths: ['/outside.png'], x: 200, y: 20 })
    await flushPromises()
    expect(store.selectedFiles).toEqual([])
    shell.emit('filesDropped', { paths: ['/inside.png'], x: 50, y: 30 })
    await flushPromises()
    expect(store.selectedFiles.map((f) => f.path)).toEqual(['/inside.png'])
    expect(w.find('[data-testid=file-0]').text()).toContain('2.00 KB · png')
    // Once unmounted, the selector no longer listens.
    w.unmount()
    shell.emit('filesDropped', { paths: ['/late.png'], x: 50, y: 30 })
    await flushPromises()
    expect(store.selectedFiles).toHaveLength(1)
  })
})

describe('title bar', () => {
  it('reports an update to the root view and drives the window', async () => {
    const shell = installFakeShell()
    shell.api.GetAppInfo.mockResolvedValue({ success: true, data: { version: '1.2.3' } })
    shell.api.CheckForUpdates.mockResolvedValueOnce({ success: true, data: { hasUpdate: false, version: '' } })
    const { default: TitleBar } = await import('./TitleBar.vue')
    const w = mountWith(TitleBar)
    await flushPromises()
    const bar = w.vm as unknown as { checkForUpdates(): Promise<void> }
    await bar.checkForUpdates()
    expect(w.emitted('updateAvailable')).toBeUndefined()
    const found = { hasUpdate: true, version: '2.0.0', downloadUrl: 'https://example.org/d' }
    shell.api.CheckForUpdates.mockResolvedValueOnce({ success: true, data: found })
    await bar.checkForUpdates()
    expect(w.emitted('updateAvailable')).toEqual([[found]])

    await w.find('[data-testid=maximise]').trigger('click')
    expect(w.find('[data-testid=maximise] .mdi-window-restore').exists()).toBe(true)
    await w.find('[data-testid=minimise]').trigger('click')
    await w.find('[data-testid=close]').trigger('click')
    expect(window.App!.window.toggleMaximise).toHaveBeenCalledTimes(1)
    expect(window.App!.window.minimise).toHaveBeenCalledTimes(1)
    expect(window.App!.window.quit).toHaveBeenCalledTimes(1)
    expect(shell.api.GetAppInfo).toHaveBeenCalledTimes(1)
  })
})

describe('history view', () => {
  const entry = (i: number) => ({
    id: i, taskId: `task-${i}`, time: '2026-01-02 03:04:05', fromFormat: 'json', toFormat: 'csv',
    status: i % 2 ? 'completed' : 'failed', fileCount: 1, successCount: i % 2, failedCount: 1 - (i % 2),
    duration: 0, errorMessage: i % 2 ? '' : 'bad input', outputDir: '/out',
  })

  it('pages through every entry by asking for one row more than a page', async () => {
    const all = Array.from({ length: 13 }, (_, i) => entry(i + 1))
    const history = vi.fn(async (limit: number, offset: number) => ({ success: true, data: all.slice(offset, offset + limit) }))
    window.App = new Proxy({ isDesktop: true, on: () => () => {} } as any, {
      get: (t, prop: string) => (prop in t ? t[prop] : prop === 'GetConversionHistory' ? history : vi.fn()),
    })
    const { default: ConversionHistory } = await import('./ConversionHistory.vue')
    const w = mountWith(ConversionHistory)
    await flushPromises()
    expect(history).toHaveBeenLastCalledWith(11, 0)
    expect(w.findAll('tbody tr')).toHaveLength(10)
    expect(w.find('[data-testid=history-count]').text()).toBe('10')
    expect(w.findAll('[data-testid=history-open]')).toHaveLength(5)
    expect(w.text()).toContain('bad input')
    await w.find('[data-testid=history-pages] button[aria-label="Next page"]').trigger('click')
    await flushPromises()
    expect(history).toHaveBeenLastCalledWith(11, 10)
    expect(w.findAll('tbody tr')).toHaveLength(3)
    expect(w.find('[data-testid=history-pages] [aria-label="Next page"]').attributes('disabled')).toBeDefined()
  })
})

describe('history times in the page language', () => {
  const stamp = (ms: number) => {
    const d = new Date(Date.now() - ms)
    const p = (n: number) => String(n).padStart(2, '0')
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`
  }
  const row = (id: string, ago: number) => ({
    id: 1, taskId: id, time: stamp(ago), fromFormat: 'json', toFormat: 'csv', status: 'completed',
    fileCount: 1, successCount: 1, failedCount: 0, duration: 0, errorMessage: '', outputDir: '/out',
  })
  const cases = [
    { locale: 'en-US' as const, texts: ['0 min ago', '2 hr ago', '3 days ago'] },
    { locale: 'zh-CN' as const, texts: ['0 分钟前', '2 小时前', '3 天前'] },
  ]
  it.each(cases)('$locale', async ({ locale, texts }) => {
    const shell = installFakeShell()
    shell.api.GetConversionHistory.mockResolvedValue({
      success: true,
      data: [row('a', 1000), row('b', 2 * 3600_000 + 60_000), row('c', 3 * 86400_000 + 60_000)],
    })
    const { default: ConversionHistory } = await import('./ConversionHistory.vue')
    const w = mountWith(ConversionHistory, locale)
    await flushPromises()
    const cells = w.findAll('tbody tr').map((tr) => tr.find('td').text())
    expect(cells).toEqual(texts)
  })
})

describe('progress view', () => {
  it('shows a running snapshot with counts, per-file states and only the cancel action', async () => {
    const store = useConversionStore()
    store.updateProgress({
      taskId: 't', status: 'running', totalFiles: 5, successCount: 1, failedCount: 1, overallProgress: 40,
      currentFile: '/in/c.png',
      files: [
        { inputPath: '/in/a.png', status: 'completed', progress: 100 },
        { inputPath: '/in/b.png', status: 'failed', progress: 0, error: 'failed to load image: bad' },
        { inputPath: '/in/c.png', status: 'running', progress: 35 },
        { inputPath: '/in/d.png', status: 'running', progress: 0 },
        { inputPath: '/in/dir/', status: 'pending', progress: 0 },
      ],
    })
    const { default: ConversionProgress } = await import('./ConversionProgress.vue')
    const w = mountWith(ConversionProgress)
    await flushPromises()
    expect(w.find('[data-testid=files-completed]').text()).toBe('Files Completed: 2 / 5')
    expect(w.find('[data-testid=overall-progress]').text()).toBe('40%')
    expect(w.find('[data-testid=current-file]').text()).toBe('Converting: c.png')
    expect(w.find('[data-testid=cancel]').exists()).toBe(true)
    expect(w.find('[data-testid=close-progress]').exists()).toBe(false)
    expect(w.find('[data-testid=open-output]').exists()).toBe(false)
    expect(w.find('[data-testid=detail-1]').text()).toContain('Failed - failed to load image: bad')
    expect(w.find('[data-testid=detail-2]').text()).toContain('Running - 35%')
    expect(w.find('[data-testid=detail-3]').text()).not.toContain(' - ')
    expect(w.find('[data-testid=detail-4]').text()).toContain('/in/dir/')
    store.updateProgress({ ...store.conversionProgress!, status: 'failed' })
    await flushPromises()
    expect(w.find('[data-testid=close-progress]').exists()).toBe(true)
    expect(w.find('[data-testid=open-output]').exists()).toBe(false)
    expect(w.find('[data-testid=cancel]').exists()).toBe(false)
  })
})
