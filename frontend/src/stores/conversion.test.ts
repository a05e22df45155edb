import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { StartError, useConversionStore } from './conversion'
import { useAppStore } from './app'
import { installFakeShell } from '../testing/fakeShell'

const png = (name: string) => ({ path: `/in/${name}.png`, name: `${name}.png`, size: 10, format: 'png' })
const jpg = (name: string) => ({ path: `/in/${name}.jpg`, name: `${name}.jpg`, size: 10, format: 'jpg' })
const pairs = [
  { from: 'png', to: 'jpg', category: 'image', icon: 'i' },
  { from: 'png', to: 'ico', category: 'image', icon: 'i' },
  { from: 'jpg', to: 'png', category: 'image', icon: 'i' },
]

let api: Record<string, ReturnType<typeof vi.fn>>
let called: (name: string) => boolean
beforeEach(() => {
  setActivePinia(createPinia())
  const fns: Record<string, ReturnType<typeof vi.fn>> = {}
  api = new Proxy(fns, {
    get: (t, prop: string) => (t[prop] ??= vi.fn()),
    set: (t, prop: string, v) => ((t[prop] = v), true),
  })
  called = (name) => name in fns && fns[name].mock.calls.length > 0
  window.App = new Proxy({ isDesktop: true } as any, {
    get: (target, prop: string) => (prop in target ? target[prop] : api[prop]),
  })
  api.GetConversionOptions.mockResolvedValue({ success: true, data: [] })
})
afterEach(() => {
  delete window.App
  localStorage.clear()
  vi.restoreAllMocks()
})

// Starts a task of the page's own as Start does: one listed file, a target, outputs beside it.
async function startTask(s: ReturnType<typeof useConversionStore>, taskId: string) {
  s.addFiles([png('a')])
  await s.setTargetFormat('jpg')
  s.setBesideInput(true)
  api.StartConversion.mockResolvedValue({ success: true, data: { taskId } })
  await s.startConversion()
  expect(s.isConverting).toBe(true)
}

describe('conversion state', () => {
  it('adds files: empty lists change nothing, the first source sticks, repeats are ignored', () => {
    const s = useConversionStore()
    s.addFiles([])
    expect(s.selectedFiles).toEqual([])
    expect(s.sourceFormat).toBe('')
    s.addFiles([png('a')])
    s.addFiles([jpg('b'), png('a')])
    expect(s.sourceFormat).toBe('png')
    expect(s.selectedFiles.map((f) => f.name)).toEqual(['a.png', 'b.jpg'])
    expect(s.hasFiles).toBe(true)
  })

  it('clears and removes files, keeping the target', async () => {
    const s = useConversionStore()
    s.addFiles([png('a'), png('b')])
    await s.setTargetFormat('jpg')
    expect(s.canStartConversion).toBe(true)
    s.removeFile(0)
    expect(s.sourceFormat).toBe('png')
    s.removeFile(0)
    expect(s.sourceFormat).toBe('')
    s.addFiles([png('c')])
    s.clearFiles()
    expect(s.selectedFiles).toEqual([])
    expect(s.sourceFormat).toBe('')
    expect(s.targetFormat).toBe('jpg')
    expect(s.canStartConversion).toBe(false)
  })

  it('drops a target the new source does not offer', async () => {
    const s = useConversionStore()
    api.GetSupportedFormats.mockResolvedValue({ success: true, data: pairs })
    await s.loadSupportedFormats()
    await s.setSourceFormat('png')
    await s.setTargetFormat('ico')
    await s.setSourceFormat('jpg')
    expect(s.targetFormat).toBe('')
    await s.setTargetFormat('png')
    await s.setSourceFormat('jpg')
    expect(s.targetFormat).toBe('png')
  })

  it('fills options and defaults from the newest request only', async () => {
    const s = useConversionStore()
    const replies: Array<(v: unknown) => void> = []
    api.GetConversionOptions.mockImplementation(() => new Promise((r) => replies.push(r)))
    await s.setSourceFormat('png')
    const first = s.setTargetFormat('jpg')
    const second = s.setTargetFormat('ico')
    replies[1]({ success: true, data: [{ key: 'sizes', type: 'select', defaultValue: 'multi' }] })
    await second
    replies[0]({ success: true, data: [{ key: 'quality', type: 'int', defaultValue: 90 }] })
    await first
    expect(s.conversionOptions.map((o) => o.key)).toEqual(['sizes'])
    expect(s.conversionOptionsValues).toEqual({ sizes: 'multi' })
    expect(api.GetConversionOptions).toHaveBeenNthCalledWith(2, 'png', 'ico')

    api.GetConversionOptions.mockResolvedValue({ success: false, error: { code: 'ERR_UNSUPPORTED_FORMAT' } })
    await s.loadConversionOptions()
    expect(s.conversionOptions.map((o) => o.key)).toEqual(['sizes'])
    await s.setTargetFormat('')
    expect(s.conversionOptions).toEqual([])
  })

  it('starts with the request it should and passes a refusal on', async () => {
    const s = useConversionStore()
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.startConversion()
    expect(called('StartConversion')).toBe(false)
    s.addFiles([png('a'), png('b')])
    await s.setTargetFormat('jpg')
    api.SelectOutputDirectory.mockResolvedValue({ success: true, data: '/out' })
    await s.selectOutputDirectory()
    s.setConversionOptions({ quality: 50 })
    api.StartConversion = vi.fn().mockResolvedValue({ success: true, data: { taskId: 'task-9' } })
    await s.startConversion()
    expect(api.StartConversion).toHaveBeenCalledWith({
      files: ['/in/a.png', '/in/b.png'], targetFormat: 'jpg', outputDir: '/out', besideInput: false,
      options: { quality: 50 }, overwrite: false, keepStructure: false, folders: [],
    })
    // Beside each input: no folder is sent, and the engine is told so.
    s.setBesideInput(true)
    await s.startConversion()
    expect(api.StartConversion).toHaveBeenLastCalledWith(expect.objectContaining({ outputDir: '', besideInput: true }))
    s.setBesideInput(false)
    s.setOverwriteExisting(true)
    await s.startConversion()
    expect(api.StartConversion).toHaveBeenLastCalledWith(expect.objectContaining({ overwrite: true }))
    expect(s.currentTaskID).toBe('task-9')
    expect(s.isConverting).toBe(true)

    api.StartConversion = vi.fn().mockResolvedValue({ success: false, error: { code: 'ERR_NO_FILES' } })
    await expect(s.startConversion()).rejects.toBeInstanceOf(StartError)
    api.StartConversion = vi.fn().mockRejectedValue(new Error('channel closed'))
    await expect(s.startConversion()).rejects.toMatchObject({ cause: new Error('channel closed') })
    expect(log).toHaveBeenCalledWith('Failed to start conversion:', expect.anything())
  })

  it('follows snapshots: only a start sets isConverting, a final one ends it and stays', async () => {
    const s = useConversionStore()
    s.updateProgress({ taskId: 't', status: 'running', totalFiles: 1, successCount: 0, failedCount: 0, overallProgress: 10 })
    expect(s.isConverting).toBe(false)
    await startTask(s, 't')
    s.updateProgress({ taskId: 't', status: 'completed', totalFiles: 1, successCount: 1, failedCount: 0, overallProgress: 100 })
    expect(s.isConverting).toBe(false)
    expect(s.conversionProgress?.status).toBe('completed')
    s.closeProgress()
    expect(s.conversionProgress).toBeNull()
  })

  it('moves only the card of the task it shows; an ended task stays ended; the history reloads at the end', async () => {
    const s = useConversionStore()
    const snap = (taskId: string, status: string, overallProgress = 0) =>
      ({ taskId, status, totalFiles: 1, successCount: 0, failedCount: 0, overallProgress })
    api.GetConversionHistory = vi.fn().mockResolvedValue({ success: true, data: [] })
    s.addFiles([png('a')])
    await s.setTargetFormat('jpg')
    // Task A: the answer to the start comes after A's first event.
    const replies: Array<(v: unknown) => void> = []
    api.StartConversion = vi.fn(() => new Promise((r) => replies.push(r)))
    const startA = s.startConversion()
    s.updateProgress(snap('A', 'running', 0))
    replies[0]({ success: true, data: { taskId: 'A' } })
    await startA
    expect(s.currentTaskID).toBe('A')
    expect(s.conversionProgress?.status).toBe('running')
    // The user cancels; the engine's final event, then a late one that would undo it.
    s.updateProgress(snap('A', 'cancelled', 0))
    s.updateProgress(snap('A', 'failed', 100))
    s.updateProgress(snap('A', 'running', 50))
    expect(s.conversionProgress).toMatchObject({ status: 'cancelled', overallProgress: 50 })
    expect(api.GetConversionHistory).toHaveBeenCalledWith(11, 0)

    // Task B: a very short one whose every event arrives before the start's answer.
    const startB = s.startConversion()
    s.updateProgress(snap('B', 'running'))
    s.updateProgress(snap('B', 'completed', 100))
    replies[1]({ success: true, data: { taskId: 'B' } })
    await startB
    expect(s.conversionProgress).toMatchObject({ taskId: 'B', status: 'completed' })
    expect(s.isConverting).toBe(false)

    // Task C runs; A's and B's stragglers change nothing.
    api.StartConversion = vi.fn().mockResolvedValue({ success: true, data: { taskId: 'C' } })
    await s.startConversion()
    expect(s.conversionProgress).toMatchObject({ taskId: 'C', status: 'running', totalFiles: 1 })
    expect(s.conversionProgress?.files?.[0]).toMatchObject({ inputPath: '/in/a.png', status: 'pending' })
    s.updateProgress(snap('A', 'failed', 100))
    s.updateProgress(snap('B', 'completed', 100))
    s.updateProgress(snap('C', 'running', 30))
    expect(s.conversionProgress).toMatchObject({ taskId: 'C', overallProgress: 30 })
    expect(s.isConverting).toBe(true)
    // Closing the card does not let a late event of the ended task bring it back.
    s.updateProgress(snap('C', 'completed', 100))
    s.closeProgress()
    s.updateProgress(snap('C', 'running', 99))
    expect(s.conversionProgress).toBeNull()
  })

  it('cancels only a started task and keeps state when the call fails', async () => {
    const s = useConversionStore()
    await s.cancelConversion()
    expect(called('CancelConversion')).toBe(false)
    await startTask(s, 'task-1')
    api.CancelConversion = vi.fn().mockRejectedValue(new Error('gone'))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.cancelConversion()
    expect(s.isConverting).toBe(true)
    api.CancelConversion = vi.fn().mockResolvedValue({ success: false })
    await s.cancelConversion()
    expect(api.CancelConversion).toHaveBeenCalledWith('task-1')
    expect(s.isConverting).toBe(false)
  })

  it('keeps the folder on a cancelled dialog and logs failed loads', async () => {
    const s = useConversionStore()
    api.SelectOutputDirectory = vi.fn().mockResolvedValue({ success: true, data: '/out' })
    await s.selectOutputDirectory()
    api.SelectOutputDirectory = vi.fn().mockResolvedValue({ success: true, data: '' })
    await s.selectOutputDirectory()
    expect(s.outputDirectory).toBe('/out')
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    api.GetSupportedFormats = vi.fn().mockRejectedValue(new Error('x'))
    await s.loadSupportedFormats()
    expect(log).toHaveBeenCalledWith('Failed to load supported formats:', expect.any(Error))
    expect(s.supportedFormats).toEqual([])
  })

  it('records the language choice', () => {
    const app = useAppStore()
    app.setLanguage('zh-CN')
    expect(app.language).toBe('zh-CN')
    expect(localStorage.getItem('app_language')).toBe('zh-CN')
  })
})

describe('conversion state and the shell', () => {
  const info = (path: string) => ({ path, name: path.slice(1), size: 1, format: 'json' })

  // DescribeFiles as the engine answers it: every path described, odd ones refused.
  function describeLike(shell: ReturnType<typeof installFakeShell>, refuse: Record<string, string> = {}) {
    shell.api.DescribeFiles.mockImplementation(async (paths: string[]) => ({
      success: true,
      data: {
        files: paths.filter((p) => !refuse[p]).map(info),
        refused: paths.filter((p) => refuse[p]).map((path) => ({ path, code: refuse[path], params: { path } })),
      },
    }))
  }

  it('adds files from the dialog through one description, and nothing from a cancelled or failed one', async () => {
    const shell = installFakeShell()
    const s = useConversionStore()
    describeLike(shell)
    shell.api.SelectFiles.mockResolvedValueOnce({ success: true, data: [info('/a.json'), info('/b.json')] })
    await s.browseFiles()
    shell.api.SelectFiles.mockResolvedValueOnce({ success: true, data: [] })
    await s.browseFiles()
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.SelectFiles.mockRejectedValueOnce(new Error('x'))
    await s.browseFiles()
    expect(log).toHaveBeenCalledWith('Select files failed:', expect.any(Error))
    expect(s.selectedFiles.map((f) => f.path)).toEqual(['/a.json', '/b.json'])
    expect(shell.api.DescribeFiles.mock.calls).toEqual([[['/a.json', '/b.json']]])
    expect(s.sourceFormat).toBe('json')
  })

  it('asks the engine once per drop, keeps its refusals and ignores repeats', async () => {
    const shell = installFakeShell()
    const s = useConversionStore()
    describeLike(shell, { '/odd.xyz': 'ERR_UNSUPPORTED_FORMAT', '/missing.json': 'ERR_FILE_NOT_FOUND' })
    await s.addDroppedFiles(['/a.json', '/odd.xyz', '/missing.json', '/b.json'])
    expect(shell.api.DescribeFiles).toHaveBeenCalledTimes(1)
    expect(s.selectedFiles.map((f) => f.path)).toEqual(['/a.json', '/b.json'])
    expect(s.refusals.map((r) => [r.path, r.code])).toEqual([
      ['/odd.xyz', 'ERR_UNSUPPORTED_FORMAT'],
      ['/missing.json', 'ERR_FILE_NOT_FOUND'],
    ])
    await s.addDroppedFiles(['/a.json', '/c.json'])
    expect(s.selectedFiles.map((f) => f.path)).toEqual(['/a.json', '/b.json', '/c.json'])
    expect(s.refusals).toEqual([])
    vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.DescribeFiles.mockRejectedValueOnce(new Error('channel closed'))
    await s.addDroppedFiles(['/d.json'])
    expect(s.selectedFiles).toHaveLength(3)
  })

  it('adds the files of a chosen folder', async () => {
    const shell = installFakeShell()
    const s = useConversionStore()
    shell.api.SelectInputFolder.mockResolvedValueOnce({ success: true, data: '/dir' })
    shell.api.DescribeFiles.mockResolvedValueOnce({ success: true, data: { files: [info('/dir/a.json')], refused: [] } })
    await s.browseFolder()
    expect(shell.api.DescribeFiles).toHaveBeenCalledWith(['/dir'])
    expect(s.selectedFiles.map((f) => f.path)).toEqual(['/dir/a.json'])
    shell.api.SelectInputFolder.mockResolvedValueOnce({ success: true, data: '' })
    await s.browseFolder()
    expect(shell.api.DescribeFiles).toHaveBeenCalledTimes(1)
  })

  it('opens the files the program was started with: listens first, then tells the shell it is ready', async () => {
    const shell = installFakeShell()
    const s = useConversionStore()
    const order: string[] = []
    const ready = window.App!.window.ready as ReturnType<typeof vi.fn>
    ready.mockImplementation(() => {
      order.push('ready')
      shell.emit('filesOpened', { paths: ['/in/a.png', '/in/gone.png', '/in/b.jpg'] })
    })
    shell.api.DescribeFiles.mockImplementation(async (paths: string[]) => {
      order.push(...paths)
      const found = paths.filter((p) => p !== '/in/gone.png')
      return {
        success: true,
        data: {
          files: found.map((p) => (p.endsWith('.png') ? png(p.slice(4, -4)) : jpg(p.slice(4, -4)))),
          refused: paths.filter((p) => p === '/in/gone.png').map((path) => ({ path, code: 'ERR_FILE_NOT_FOUND' })),
        },
      }
    })
    shell.api.GetConversionOptions.mockResolvedValue({ success: true, data: [] })
    await s.setSourceFormat('json')
    const stop = s.watchOpenedFiles()
    await vi.waitFor(() => expect(s.selectedFiles).toHaveLength(2))
    expect(order).toEqual(['ready', '/in/a.png', '/in/gone.png', '/in/b.jpg'])
    expect(s.selectedFiles.map((f) => f.path)).toEqual(['/in/a.png', '/in/b.jpg'])
    // The list was empty: the first opened file decides the source.
    await vi.waitFor(() => expect(s.sourceFormat).toBe('png'))
    // Later files join the list without changing the chosen source.
    shell.emit('filesOpened', { paths: ['/in/c.jpg'] })
    await vi.waitFor(() => expect(s.selectedFiles).toHaveLength(3))
    expect(s.sourceFormat).toBe('png')
    stop()
    shell.emit('filesOpened', { paths: ['/in/d.jpg'] })
    await Promise.resolve()
    expect(s.selectedFiles).toHaveLength(3)
  })

  it('follows progress events and the drag events until unsubscribed', () => {
    const shell = installFakeShell()
    const s = useConversionStore()
    const seen: unknown[] = []
    const stopProgress = s.followProgress()
    const stopDrops = s.watchShellDrops({
      dragging: (x, y) => seen.push(['dragging', x, y]),
      left: () => seen.push(['left']),
      dropped: (paths, x, y) => seen.push(['dropped', paths, x, y]),
    })
    shell.emit('conversionProgress', { taskId: 't', status: 'running', totalFiles: 1, successCount: 0, failedCount: 0, overallProgress: 5 })
    shell.emit('filesDragging', { x: 1, y: 2 })
    shell.emit('filesDragLeft', null)
    shell.emit('filesDropped', { paths: ['/a.json'], x: 3, y: 4 })
    expect(s.conversionProgress?.overallProgress).toBe(5)
    expect(seen).toEqual([['dragging', 1, 2], ['left'], ['dropped', ['/a.json'], 3, 4]])
    stopProgress()
    stopDrops()
    shell.emit('conversionProgress', { taskId: 't', status: 'completed', totalFiles: 1, successCount: 1, failedCount: 0, overallProgress: 100 })
    shell.emit('filesDragLeft', null)
    expect(s.conversionProgress?.overallProgress).toBe(5)
    expect(seen).toHaveLength(3)
  })

  it('opens the output folder only when one is chosen', async () => {
    const shell = installFakeShell()
    const s = useConversionStore()
    const info = vi.spyOn(console, 'log').mockImplementation(() => {})
    await s.openOutputFolder()
    expect(info).toHaveBeenCalledWith('No output directory set')
    expect(shell.called('OpenOutputFolder')).toBe(false)
    shell.api.SelectOutputDirectory.mockResolvedValue({ success: true, data: '/out' })
    await s.selectOutputDirectory()
    await s.openOutputFolder()
    expect(shell.api.OpenOutputFolder).toHaveBeenCalledWith('/out')
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.OpenOutputFolder.mockRejectedValueOnce(new Error('no'))
    await s.openOutputFolder()
    expect(log).toHaveBeenCalledWith('Failed to open output folder:', expect.any(Error))
  })
})

describe('what the list takes and why Start waits', () => {
  const file = (name: string) => {
    const format = name.slice(name.lastIndexOf('.') + 1)
    return { path: `/in/${name}`, name, size: 1, format }
  }
  const media = [
    { from: 'mp3', to: 'ogg', category: 'audio', icon: 'i' },
    { from: 'mp3', to: 'wav', category: 'audio', icon: 'i' },
    { from: 'mp4', to: 'ogg', category: 'video', icon: 'i' },
    { from: 'mp4', to: 'webm', category: 'video', icon: 'i' },
    { from: 'md', to: 'html', category: 'document', icon: 'i' },
    { from: 'json', to: 'csv', category: 'data', icon: 'i' },
  ]

  async function ready() {
    const shell = installFakeShell()
    shell.api.GetConversionOptions.mockResolvedValue({ success: true, data: [] })
    shell.api.GetSupportedFormats.mockResolvedValue({ success: true, data: media })
    const s = useConversionStore()
    await s.loadSupportedFormats()
    return { shell, s }
  }

  it('says why Start waits, in the order the user meets it', async () => {
    const { s } = await ready()
    const steps: string[] = [s.startBlocker]
    s.addFiles([file('a.mp3')])
    steps.push(s.startBlocker)
    await s.setTargetFormat('ogg')
    steps.push(s.startBlocker)
    s.setBesideInput(true)
    steps.push(s.startBlocker)
    expect(steps).toEqual(['noFiles', 'noPair', 'noFolder', ''])
    expect(s.canStartConversion).toBe(true)
  })

  it('offers the targets all listed formats share, and says when there are none', async () => {
    const { s } = await ready()
    s.addFiles([file('a.mp3'), file('b.mp4')])
    expect(s.listedFormats).toEqual(['mp3', 'mp4'])
    expect(s.sharedTargets).toEqual(['ogg'])
    s.addFiles([file('c.md')])
    expect(s.sharedTargets).toEqual([])
    expect(s.startBlocker).toBe('noSharedTarget')
  })

  it('refuses files the chosen pair cannot take, naming the target', async () => {
    const { shell, s } = await ready()
    s.addFiles([file('a.mp3')])
    await s.setTargetFormat('ogg')
    shell.api.DescribeFiles.mockResolvedValueOnce({
      success: true,
      data: {
        files: [file('b.mp4'), file('notes.md')],
        refused: [{ path: '/in/odd.xyz', code: 'ERR_UNSUPPORTED_FORMAT', params: {} }],
      },
    })
    await s.addPaths(['/in/b.mp4', '/in/notes.md', '/in/odd.xyz'])
    expect(s.selectedFiles.map((f) => f.name)).toEqual(['a.mp3', 'b.mp4'])
    expect(s.refusals.map((r) => [r.path, r.code, r.params?.to])).toEqual([
      ['/in/odd.xyz', 'ERR_UNSUPPORTED_FORMAT', undefined],
      ['/in/notes.md', 'PAIR_REFUSED', 'ogg'],
    ])
  })

  it('blocks Start after a pair of another source is chosen, until those files go', async () => {
    const { s } = await ready()
    s.addFiles([file('a.json'), file('b.json')])
    s.setBesideInput(true)
    await s.setSourceFormat('mp3')
    await s.setTargetFormat('wav')
    expect(s.blockedFiles.map((f) => f.name)).toEqual(['a.json', 'b.json'])
    expect(s.startBlocker).toBe('blockedFiles')
    expect(s.canStartConversion).toBe(false)
    s.removeBlockedFiles()
    expect(s.selectedFiles).toEqual([])
    expect([s.sourceFormat, s.targetFormat]).toEqual(['mp3', 'wav'])
  })

  it('moves the source to the first file when the last file of its format goes', async () => {
    const { s } = await ready()
    s.addFiles([file('a.mp3'), file('b.mp4'), file('c.mp3')])
    s.removeFile(0)
    expect(s.sourceFormat).toBe('mp3')
    s.removeFile(1)
    await vi.waitFor(() => expect(s.sourceFormat).toBe('mp4'))
  })

  it('remembers the output folder and its mode for the next start', async () => {
    const { shell, s } = await ready()
    shell.api.SelectOutputDirectory.mockResolvedValueOnce({ success: true, data: '/out' })
    s.setBesideInput(true)
    await s.selectOutputDirectory()
    expect(s.besideInput).toBe(false)
    setActivePinia(createPinia())
    const next = useConversionStore()
    expect([next.outputDirectory, next.besideInput]).toEqual(['/out', false])
    next.setBesideInput(true)
    setActivePinia(createPinia())
    expect(useConversionStore().besideInput).toBe(true)
    expect(useConversionStore().hasOutput).toBe(true)
  })
})
