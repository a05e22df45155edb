import { describe, expect, it } from 'vitest'
import {
  baseName,
  categoryColor,
  fileIcon,
  filterPairs,
  parseLocalTime,
  relativeTime,
  sizeText,
  sourceFormats,
  targetFormats,
  toHistoryRow,
  type HistoryEntry,
} from './format'

const pairs = [
  { from: 'mp4', to: 'gif', category: 'video', icon: 'mdi-video' },
  { from: 'json', to: 'csv', category: 'data', icon: 'mdi-code-json' },
  { from: 'mp3', to: 'wav', category: 'audio', icon: 'mdi-music' },
  { from: 'wav', to: 'mp3', category: 'audio', icon: 'mdi-music' },
  { from: 'json', to: 'yaml', category: 'data', icon: 'mdi-code-braces' },
  { from: 'JSON', to: 'Xml', category: 'other', icon: 'mdi-x' },
]

describe('helpers', () => {
  it.each([
    [0, '0 B'],
    [512, '512.00 B'],
    [1023, '1023.00 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [1048576, '1.00 MB'],
    [1024 ** 4 * 2, '2.00 TB'],
  ])('size %d reads %s', (size, text) => expect(sizeText(size)).toBe(text))

  it('relative times', () => {
    const now = new Date(2026, 11, 16, 12, 0, 0).getTime()
    const ago = (ms: number) => relativeTime(now - ms, now)
    expect(ago(0)).toBe('0 min ago')
    expect(ago(90_000)).toBe('1 min ago')
    expect(ago(45 * 60_000)).toBe('45 min ago')
    expect(ago(61 * 60_000)).toBe('1 hr ago')
    expect(ago(25 * 3600_000)).toBe('1 day ago')
    expect(ago(3 * 86400_000)).toBe('3 days ago')
    expect(ago(8 * 86400_000)).toBe(new Date(now - 8 * 86400_000).toLocaleDateString())
  })

  it.each([
    ['/a/b/c.txt', 'c.txt'],
    ['C:\\in\\d.json', 'd.json'],
    ['/a/dir/', '/a/dir/'],
    ['', ''],
    [undefined, ''],
  ])('base name of %s is %s', (path, name) => expect(baseName(path)).toBe(name))

  it('filters pairs by category and search, keeping the order received', () => {
    expect(filterPairs(pairs, 'all', 'MP').map((p) => `${p.from}->${p.to}`)).toEqual(['mp4->gif', 'mp3->wav', 'wav->mp3'])
    expect(filterPairs(pairs, 'audio', 'mp3')).toHaveLength(2)
    expect(filterPairs(pairs, 'data', '')).toHaveLength(2)
    expect(filterPairs(pairs, 'all', 'xml')).toHaveLength(1)
    expect(filterPairs(pairs, 'video', 'wav')).toHaveLength(0)
  })

  it('builds the select lists sorted by character codes', () => {
    expect(sourceFormats(pairs)).toEqual(['JSON', 'json', 'mp3', 'mp4', 'wav'])
    expect(targetFormats(pairs, 'json')).toEqual(['csv', 'yaml'])
    expect(targetFormats(pairs, '')).toEqual([])
  })

  it('picks colours and icons, grey for the unknown', () => {
    expect(categoryColor('image')).toBe('purple')
    expect(categoryColor('other')).toBe('grey')
    expect(fileIcon('PNG')).toEqual({ icon: 'mdi-file-image', color: 'purple' })
    expect(fileIcon('svg')).toEqual({ icon: 'mdi-file-image', color: 'grey' })
    expect(fileIcon('zip')).toEqual({ icon: 'mdi-file', color: 'grey' })
  })

  it('turns history entries into rows', () => {
    const row = toHistoryRow({
      taskId: 'task-1', time: '2026-03-02 14:05:09', fromFormat: 'json', toFormat: 'csv', status: 'completed',
      fileCount: 2, successCount: 2, failedCount: 0, outputDir: '/out',
    })
    expect(row).toMatchObject({ id: 'task-1', fromFormat: 'JSON', toFormat: 'CSV', status: 'success', errorMessage: '' })
    expect(row.time).toBe(new Date(2026, 2, 2, 14, 5, 9).getTime())
    expect(parseLocalTime('2026-03-02 14:05:09')).toBe(row.time)
    expect(toHistoryRow({ status: 'failed', errorMessage: 'x' } as HistoryEntry).status).toBe('failed')
  })
})
