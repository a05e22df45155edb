import { describe, expect, it } from 'vitest'
import { makeI18n, type Locale } from '../i18n'
import {
  baseName,
  categoryColor,
  elapsedText,
  remainingText,
  fileIcon,
  filterPairs,
  historyErrorText,
  historyFormatIcon,
  parseLocalTime,
  relativeTime,
  sizeText,
  sourceFormats,
  targetFormats,
  toHistoryRow,
  type HistoryEntry,
  type Translate,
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
    [68, '68 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [1258291, '1.2 MB'],
    [1024 ** 4 * 2, '2.0 TB'],
  ])('size %d reads %s', (size, text) => expect(sizeText(size)).toBe(text))

  describe('time left in the page language', () => {
    const cases = [
      { ms: 0, en: 'less than a minute left', zh: '剩余不到 1 分钟' },
      { ms: 59_999, en: 'less than a minute left', zh: '剩余不到 1 分钟' },
      { ms: 60_000, en: 'about 1 min left', zh: '大约还剩 1 分钟' },
      { ms: 150_000, en: 'about 3 min left', zh: '大约还剩 3 分钟' },
      { ms: 59 * 60_000 + 29_000, en: 'about 59 min left', zh: '大约还剩 59 分钟' },
      { ms: 59 * 60_000 + 31_000, en: 'about 1 hr left', zh: '大约还剩 1 小时' },
      { ms: 80 * 60_000, en: 'about 1 hr 20 min left', zh: '大约还剩 1 小时 20 分钟' },
      { ms: 5 * 3600_000 + 2 * 60_000, en: 'about 5 hr 2 min left', zh: '大约还剩 5 小时 2 分钟' },
    ]
    for (const locale of ['en-US', 'zh-CN'] as const) {
      const t = makeI18n(locale).global.t as Translate
      it.each(cases)(`${locale}: $ms ms`, (c) => expect(remainingText(c.ms, t)).toBe(locale === 'en-US' ? c.en : c.zh))
    }
    it.each([
      [0, '0:00'],
      [7_999, '0:07'],
      [754_000, '12:34'],
      [3_723_000, '1:02:03'],
    ])('elapsed %d ms reads %s', (ms, text) => expect(elapsedText(ms)).toBe(text))
  })

  describe('relative times in the page language', () => {
    const now = new Date(2026, 11, 16, 12, 0, 0).getTime()
    const cases = [
      { ms: 0, en: '0 min ago', zh: '0 分钟前' },
      { ms: 90_000, en: '1 min ago', zh: '1 分钟前' },
      { ms: 45 * 60_000, en: '45 min ago', zh: '45 分钟前' },
      { ms: 59 * 60_000 + 59_999, en: '59 min ago', zh: '59 分钟前' },
      { ms: 61 * 60_000, en: '1 hr ago', zh: '1 小时前' },
      { ms: 23 * 3600_000 + 59 * 60_000, en: '23 hr ago', zh: '23 小时前' },
      { ms: 25 * 3600_000, en: '1 day ago', zh: '1 天前' },
      { ms: 3 * 86400_000, en: '3 days ago', zh: '3 天前' },
      { ms: 6 * 86400_000 + 3600_000, en: '6 days ago', zh: '6 天前' },
    ]
    for (const locale of ['en-US', 'zh-CN'] as const) {
      const t = makeI18n(locale).global.t as Translate
      it.each(cases)(`${locale}: $ms ms ago`, (c) => {
        expect(relativeTime(now - c.ms, now, t)).toBe(locale === 'en-US' ? c.en : c.zh)
      })
      it(`${locale}: a week or more shows the date alone`, () => {
        const then = now - 8 * 86400_000
        expect(relativeTime(then, now, t)).toBe(new Date(then).toLocaleDateString())
      })
    }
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
    expect(fileIcon('csv')).toEqual({ icon: 'mdi-file-table', color: 'lime' })
    expect(fileIcon('zip')).toEqual({ icon: 'mdi-file', color: 'grey' })
    const history: Array<[string, string]> = [
      ['DOCX', 'mdi-file-document'], ['gif', 'mdi-image'], ['flac', 'mdi-music'],
      ['mov', 'mdi-video'], ['yaml', 'mdi-code-json'], ['epub', 'mdi-file'],
    ]
    for (const [format, icon] of history) expect(historyFormatIcon(format), format).toBe(icon)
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

  it("says a stored task's file errors in the page's language, and older rows as stored", () => {
    const failed = {
      taskId: 'task-2', time: '2026-03-02 14:05:09', fromFormat: 'json', toFormat: 'csv', status: 'failed',
      fileCount: 3, successCount: 0, failedCount: 2, outputDir: '/out',
      errorMessage: "This is not valid JSON: unexpected ',' (line 1, column 9).; disk full",
      files: [
        { inputPath: '/a.json', outputPath: '/out/a.csv', status: 'failed', error: "This is not valid JSON: unexpected ',' (line 1, column 9).",
          errorCode: 'ERR_INVALID_JSON', errorParams: { line: 1, column: 9, reason: "unexpected ','" } },
        { inputPath: '/b.json', outputPath: '/out/b.csv', status: 'cancelled', error: 'Cancelled', errorCode: 'ERR_CANCELLED' },
        { inputPath: '/c.json', outputPath: '/out/c.csv', status: 'failed', error: 'disk full' },
      ],
    }
    const old = { ...failed, files: [{ inputPath: '/a.json', outputPath: '/out/a.csv', status: 'failed', error: 'whole tool output' }], errorMessage: 'whole tool output' }
    const cases: Array<[Locale, HistoryEntry, string]> = [
      ['zh-CN', failed, "这不是有效的 JSON：unexpected ','（第 1 行，第 9 列）。; disk full"],
      ['en-US', failed, failed.errorMessage],
      ['zh-CN', old, 'whole tool output'],
      ['zh-CN', { ...failed, files: undefined }, failed.errorMessage],
    ]
    for (const [locale, entry, want] of cases) {
      const i18n = makeI18n(locale)
      const has = (key: string) => i18n.global.te(key, locale)
      expect(historyErrorText(toHistoryRow(entry), i18n.global.t as Translate, has)).toBe(want)
    }
  })
})
