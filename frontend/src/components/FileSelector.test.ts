import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useConversionStore } from '../stores/conversion'
import { installFakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import FileSelector from './FileSelector.vue'

beforeEach(() => {
  freshPinia()
  installFakeShell()
})
afterEach(() => {
  cleanupPage()
  vi.restoreAllMocks()
})

describe('file selector', () => {
  it('enables start only with files, pair and folder, and is busy while converting', async () => {
    const store = useConversionStore()
    const w = mountPage(FileSelector)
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
    const w = mountPage(FileSelector)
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
