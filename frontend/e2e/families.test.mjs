// End-to-end: one conversion of each converter family that runs outside the data and image
// groups, through the window the way a person does it: choose the pair, add the file, choose the
// folder, start, and wait for the task to complete. Inputs are made here (FFmpeg's own test
// sources, small texts), never downloaded.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch } from './harness.mjs'

const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-families-'))

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args])
}

// Converts `input` with the pair `from`->`to` in a fresh window and returns the output path.
async function convertInWindow(input, from, to, outName) {
  const outDir = path.join(dir, `out-${from}-${to}`)
  const app = await launch({ dialogs: [[input], outDir], dataDir: path.join(dir, `home-${from}-${to}`) })
  try {
    const { page } = app
    const pair = page.getByTestId(`pair-${from}-${to}`)
    await pair.waitFor({ timeout: 20000 })
    await pair.click()
    await page.getByTestId('browse').click()
    await page.getByTestId('file-0').getByText(path.basename(input)).waitFor()
    await page.getByTestId('output-dir').click()
    await page.getByTestId('output-dir').locator('input').and(page.locator(`[value="${outDir}"]`)).waitFor()
    await page.getByTestId('start').click()
    await page.getByTestId('progress-view').waitFor()
    await page.getByTestId('task-status').getByText('Completed').waitFor({ timeout: 120000 })
    assert.equal(await page.getByTestId('files-completed').textContent(), 'Files Completed: 1 / 1')
    await app.screenshot(`family-${from}-${to}`)
  } finally {
    await app.close()
  }
  const out = path.join(outDir, outName)
  assert.ok(fs.existsSync(out), `${out} was not written`)
  assert.ok(fs.statSync(out).size > 0, `${out} is empty`)
  return out
}

describe('converter families in the window', () => {
  before(() => {
    ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', path.join(dir, 'tone.wav'))
    ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=1', '-f', 'lavfi', '-i',
      'sine=duration=1', '-shortest', '-pix_fmt', 'yuv420p', path.join(dir, 'clip.mp4'))
    fs.writeFileSync(path.join(dir, 'notes.md'), '# Notes\n\nSome *text* and a [link](https://example.com).\n\n| a | b |\n|---|---|\n| 1 | 2 |\n')
    fs.writeFileSync(path.join(dir, 'page.html'), '<html><head><title>Page</title></head><body><h1>One</h1><p>First chapter.</p><h1>Two</h1><p>Second chapter.</p></body></html>')
    fs.writeFileSync(path.join(dir, 'story.txt'), 'A short story.\n\nIt has two paragraphs.\n')
  })
  after(() => fs.rmSync(dir, { recursive: true, force: true }))

  it('audio: WAV to MP3 through FFmpeg', async () => {
    const out = await convertInWindow(path.join(dir, 'tone.wav'), 'wav', 'mp3', 'tone.mp3')
    const codec = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', out]).toString().trim()
    assert.equal(codec, 'mp3')
  })

  it('video: MP4 to WebM through FFmpeg', async () => {
    const out = await convertInWindow(path.join(dir, 'clip.mp4'), 'mp4', 'webm', 'clip.webm')
    const codecs = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', out]).toString()
    assert.match(codecs, /vp9/)
  })

  it('document: Markdown to HTML and to DOCX', async () => {
    const html = fs.readFileSync(await convertInWindow(path.join(dir, 'notes.md'), 'md', 'html', 'notes.html'), 'utf8')
    assert.match(html, /<table>/)
    const docx = await convertInWindow(path.join(dir, 'notes.md'), 'md', 'docx', 'notes.docx')
    assert.equal(fs.readFileSync(docx).subarray(0, 2).toString(), 'PK')
  })

  it('ebook: HTML to EPUB in process and TXT to EPUB through Calibre', async () => {
    const book = await convertInWindow(path.join(dir, 'page.html'), 'html', 'epub', 'page.epub')
    assert.equal(fs.readFileSync(book).subarray(30, 38).toString(), 'mimetype')
    const fromText = await convertInWindow(path.join(dir, 'story.txt'), 'txt', 'epub', 'story.epub')
    assert.equal(fs.readFileSync(fromText).subarray(0, 2).toString(), 'PK')
  })
})
