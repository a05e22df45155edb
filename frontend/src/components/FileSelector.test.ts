import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Locale } from '../i18n'
import { useConversionStore } from '../stores/conversion'
import { installFakeShell, type FakeShell } from '../testing/fakeShell'
import { cleanupPage, freshPinia, mountPage } from '../testing/page'
import FileSelector from './FileSelector.vue'

const pairs = [
  { from: 'png', to: 'jpg', category: 'image', icon: 'i' },
  { from: 'json', to: 'csv', category: 'data', icon: 'i' },
  { from: 'mp3', to: 'webm', category: 'audio', icon: 'i' },
]

let shell: FakeShell
beforeEach(() => {
  freshPinia()
  shell = installFakeShell()
  shell.api.GetSupportedFormats.mockResolvedValue({ success: true, data: pairs })
  shell.api.GetConversionOptions.mockResolvedValue({ success: true, data: [] })
})
afterEach(() => {
  cleanupPage()
  localStorage.clear()
  vi.restoreAllMocks()
})

describe.each<[Locale, Record<string, string>]>([
  ['en-US', {
    one: '1 file selected', two: '2 files selected', noFiles: 'Add files', noPair: 'Choose what to convert them to',
    noFolder: 'Choose an output folder', blocked: 'These files cannot become WEBM: a.png, b.png', beside: 'Same folder as each file',
  }],
  ['zh-CN', {
    one: '已选择 1 个文件', two: '已选择 2 个文件', noFiles: '请添加文件', noPair: '请选择要转换成的格式',
    noFolder: '请选择输出文件夹', blocked: '这些文件无法转换为 WEBM：a.png, b.png', beside: '与各文件相同的文件夹',
  }],
])('file selector (%s)', (locale, text) => {
  it('says under a disabled Start why it waits, and is busy while converting', async () => {
    const store = useConversionStore()
    await store.loadSupportedFormats()
    const w = mountPage(FileSelector, locale)
    const start = () => w.find('[data-testid=start]')
    const reason = () => w.find('[data-testid=start-reason]')
    expect(start().attributes('disabled')).toBeDefined()
    expect(reason().text()).toBe(text.noFiles)
    store.addFiles([{ path: '/a.png', name: 'a.png', size: 1536, format: 'png' }])
    await flushPromises()
    expect(w.find('[data-testid=files-count]').text()).toBe(text.one)
    expect(reason().text()).toBe(text.noPair)
    await store.setTargetFormat('jpg')
    await flushPromises()
    expect(reason().text()).toBe(text.noFolder)
    expect(start().attributes('disabled')).toBeDefined()
    store.setBesideInput(true)
    await flushPromises()
    expect((w.find('[data-testid=output-dir] input').element as HTMLInputElement).value).toBe(text.beside)
    expect(reason().exists()).toBe(false)
    expect(start().attributes('disabled')).toBeUndefined()
    await start().trigger('click')
    expect(w.emitted('startConversion')).toHaveLength(1)
    shell.api.StartConversion.mockResolvedValue({ success: true, data: { taskId: 't1' } })
    await store.startConversion()
    expect(store.isConverting).toBe(true)
    await flushPromises()
    expect(start().find('.v-progress-circular').exists()).toBe(true)
    await start().trigger('click')
    expect(w.emitted('startConversion')).toHaveLength(1)
    await store.cancelConversion()
    expect(store.isConverting).toBe(false)
    store.addFiles([{ path: '/b.png', name: 'b.png', size: 68, format: 'png' }])
    await store.setTargetFormat('webm')
    await flushPromises()
    expect(w.find('[data-testid=files-count]').text()).toBe(text.two)
    expect(reason().text()).toContain(text.blocked)
    await w.find('[data-testid=remove-blocked]').trigger('click')
    expect(store.selectedFiles).toEqual([])
    await flushPromises()
    expect(w.find('[data-testid=drop-zone]').exists()).toBe(true)
  })
})

describe('file selector and the shell drop', () => {
  it('takes files dropped anywhere on the window, with one description per drop', async () => {
    const shell = installFakeShell()
    shell.api.DescribeFiles.mockImplementation(async (paths: string[]) => ({
      success: true,
      data: { files: paths.map((path) => ({ path, name: path.slice(1), size: 2048, format: 'png' })), refused: [] },
    }))
    const store = useConversionStore()
    const w = mountPage(FileSelector)
    const overlay = () => w.find('[data-testid=drop-overlay]')
    expect(overlay().exists()).toBe(false)
    shell.emit('filesDragging', { x: 900, y: 700 })
    await flushPromises()
    expect(overlay().exists()).toBe(true)
    shell.emit('filesDragLeft', null)
    await flushPromises()
    expect(overlay().exists()).toBe(false)
    shell.emit('filesDropped', { paths: ['/far.png', '/away.png'], x: 900, y: 700 })
    await flushPromises()
    expect(store.selectedFiles.map((f) => f.path)).toEqual(['/far.png', '/away.png'])
    expect(shell.api.DescribeFiles).toHaveBeenCalledTimes(1)
    // With files listed, a drop still adds; a repeat is left out.
    shell.emit('filesDropped', { paths: ['/far.png', '/more.png'], x: 10, y: 10 })
    await flushPromises()
    expect(store.selectedFiles.map((f) => f.path)).toEqual(['/far.png', '/away.png', '/more.png'])
    w.unmount()
    shell.emit('filesDropped', { paths: ['/late.png'], x: 50, y: 30 })
    await flushPromises()
    expect(store.selectedFiles).toHaveLength(3)
  })

  it('names the refused files in one message, in either language', async () => {
    const store = useConversionStore()
    const w = mountPage(FileSelector)
    const refused = [
      { path: '/x/odd.xyz', code: 'ERR_UNSUPPORTED_FORMAT' },
      { path: '/x/notes.md', code: 'PAIR_REFUSED', params: { to: 'ogg' } },
    ]
    shell.api.DescribeFiles.mockResolvedValue({ success: true, data: { files: [], refused } })
    await store.addPaths(['/x/odd.xyz', '/x/notes.md'])
    await flushPromises()
    expect(w.find('[data-testid=refused]').text()).toContain(
      '2 files were not added: odd.xyz is not a format Transmuto reads; notes.md cannot become OGG',
    )
    w.unmount()
    const zh = mountPage(FileSelector, 'zh-CN')
    await flushPromises()
    expect(zh.find('[data-testid=refused]').text()).toContain('有 2 个文件未添加：odd.xyz 不是 Transmuto 能读取的格式；notes.md 无法转换为 OGG')
  })
})
