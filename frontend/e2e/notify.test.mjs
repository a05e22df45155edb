// A task of more than ten seconds that ends while the window is not the active one is announced
// by a desktop notification over the session bus, in the page's language. The bus is a private
// dbus-daemon; dbus-monitor records the Notify call the program makes (no notification server
// runs, so the call itself is refused, and the program carries on).
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch } from './harness.mjs'

function startBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] })
  const address = new Promise((resolve, reject) => {
    let out = ''
    daemon.stdout.on('data', (d) => {
      out += d
      if (out.includes('\n')) resolve(out.split('\n')[0].trim())
    })
    daemon.on('exit', () => reject(new Error('dbus-daemon ended')))
  })
  return { daemon, address }
}

function monitor(address) {
  const child = spawn('dbus-monitor', ['--address', address, "type='method_call',interface='org.freedesktop.Notifications'"], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  let out = ''
  child.stdout.on('data', (d) => (out += d))
  return { child, text: () => out }
}

async function waitUntil(fn, ms, what) {
  const end = Date.now() + ms
  while (!fn()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 200))
  }
}

describe('desktop notification at the end of a long task', () => {
  let bus
  let watch
  let dir
  before(async () => {
    dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-notify-'))
    bus = startBus()
    bus.addressText = await bus.address
    watch = monitor(bus.addressText)
    // Long enough that encoding it to WebM takes well over ten seconds.
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=960x540:rate=30:duration=30',
      '-pix_fmt', 'yuv420p', path.join(dir, 'long clip.mp4')])
  })
  after(() => {
    watch?.child.kill()
    bus?.daemon.kill()
    fs.rmSync(dir, { recursive: true, force: true })
  })

  it('zh-CN: says how the task ended, only while the window is unfocused', async () => {
    const out = path.join(dir, 'out')
    const app = await launch({ dialogs: [out], dataDir: path.join(dir, 'home'), dbusAddress: bus.addressText })
    try {
      const { page } = app
      // Switched the way a user does it, through the title bar's language menu.
      await page.getByTestId('pair-mp4-webm').waitFor()
      await page.getByTestId('language').click()
      await page.getByTestId('language-zh-CN').click()
      await page.getByTestId('language-zh-CN').waitFor({ state: 'hidden' })
      await page.getByTestId('pair-mp4-webm').click()
      await page.evaluate((file) => App.test.simulateDrop([file], 300, 300), path.join(dir, 'long clip.mp4'))
      await page.getByTestId('file-0').waitFor()
      await page.getByTestId('output-dir').click()
      await page.locator(`[data-testid=output-dir] input[value="${out}"]`).waitFor()
      await page.evaluate(() => App.test.simulateUnfocused(true))
      const started = Date.now()
      await page.getByTestId('start').click()
      await waitUntil(() => fs.existsSync(path.join(out, 'long clip.webm')), 600000, 'the output')
      const took = Date.now() - started
      assert.ok(took > 10000, `the task took only ${took} ms; the notification needs more than 10 s`)
      await waitUntil(() => watch.text().includes('member=Notify'), 20000, 'the Notify call')
      const call = watch.text()
      assert.match(call, /string "Transmuto"/)
      assert.match(call, /string "转换完成"/)
      assert.match(call, /string "1 个文件中已有 1 个转换为 WEBM。"/)
      assert.match(call, /string "default"/)
      // The program carries on though no server answered.
      assert.equal(app.child.exitCode, null)
      await page.getByTestId('start').waitFor()
    } finally {
      await app.close()
    }
  })
})
