// A stand-in for the desktop shell when the page runs in a plain browser: answers with canned
// data so the page can be developed without the program. Loaded by main.ts in development builds
// only; the shipped page does not hold it.
import { inertWindow, type DesktopApp } from './desktop'

export function createMockApp(): DesktopApp {
  const handlers = new Map<string, Array<(p: unknown) => void>>()
  const answers: Record<string, unknown> = {
    GetAppInfo: { name: 'Transmuto', version: '1.0.0', versionCode: 100, productID: 1 },
    GetSupportedFormats: [
      { from: 'json', to: 'csv', category: 'data', icon: 'mdi-code-json' },
      { from: 'csv', to: 'json', category: 'data', icon: 'mdi-code-json' },
      { from: 'mp3', to: 'wav', category: 'audio', icon: 'mdi-music' },
      { from: 'wav', to: 'mp3', category: 'audio', icon: 'mdi-music', tool: 'ffmpeg' },
      { from: 'epub', to: 'html', category: 'ebook', icon: 'mdi-book-open' },
      { from: 'epub', to: 'mobi', category: 'ebook', icon: 'mdi-book-open', tool: 'calibre' },
    ],
    GetFormats: [
      { id: 'json', name: 'JSON', category: 'data', categoryKey: 'category.data', descriptionKey: 'format.json.description', extensions: ['.json'], canConvertTo: ['csv'], icon: 'mdi-code-json' },
      { id: 'csv', name: 'CSV', category: 'data', categoryKey: 'category.data', descriptionKey: 'format.csv.description', extensions: ['.csv'], canConvertTo: ['json'], icon: 'mdi-file-delimited' },
      { id: 'mp3', name: 'MP3', category: 'audio', categoryKey: 'category.audio', descriptionKey: 'format.mp3.description', extensions: ['.mp3'], canConvertTo: ['wav'], icon: 'mdi-file-music' },
      { id: 'wav', name: 'WAV', category: 'audio', categoryKey: 'category.audio', descriptionKey: 'format.wav.description', extensions: ['.wav'], canConvertTo: ['mp3'], icon: 'mdi-file-music' },
      { id: 'epub', name: 'EPUB', category: 'ebook', categoryKey: 'category.ebook', descriptionKey: 'format.epub.description', extensions: ['.epub'], canConvertTo: ['html', 'mobi'], icon: 'mdi-book-open-variant' },
    ],
    GetConversionOptions: [],
    DescribeFiles: { files: [], refused: [] },
    CheckForUpdates: { hasUpdate: false },
    GetConversionHistory: null,
    TakeNotices: [],
    ListPresets: [],
    // FFmpeg present and Calibre missing, so that the missing-tool notice can be seen on an
    // ebook pair such as epub->mobi.
    GetToolStatus: {
      ffmpeg: { installed: true, version: 'ffmpeg version 5.1.6', path: '/usr/bin/ffmpeg' },
      calibre: { installed: false, version: '', path: '' },
    },
  }
  const api = {
    on(name: string, fn: (p: unknown) => void) {
      if (!handlers.has(name)) handlers.set(name, [])
      handlers.get(name)!.push(fn)
      return () => {
        const list = handlers.get(name) ?? []
        const i = list.indexOf(fn)
        if (i >= 0) list.splice(i, 1)
      }
    },
    off(name: string) {
      handlers.delete(name)
    },
    window: {
      ...inertWindow(),
      openExternal(url: string) {
        window.open(url, '_blank')
      },
    },
    isDesktop: false,
  }
  return new Proxy(api, {
    get(target, prop: string) {
      if (prop in target) return (target as Record<string, unknown>)[prop]
      return async () =>
        prop in answers
          ? { success: true, data: answers[prop] }
          : { success: false, error: { code: 'ERR_INVALID_REQUEST', params: { reason: 'mock' } } }
    },
  }) as DesktopApp
}
