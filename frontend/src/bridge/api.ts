// One function per bridge method, with its arguments and its answer's data typed. Every function
// answers the engine's Result; the promise rejects only when the call itself fails. The names and
// argument counts are those the engine's bridge (backend/services/Bridge.cpp) dispatches on;
// api.test.ts keeps the two lists equal.
import { call } from './desktop'
import type {
  AppInfo,
  ConversionOption,
  ConversionProgress,
  ConversionRequest,
  Described,
  FileInfo,
  FormatRecord,
  HistoryAnswer,
  Notice,
  PairEntry,
  Preset,
  Result,
  ToolStatus,
  UpdateInfo,
} from './types'

type Answer<T = undefined> = Promise<Result<T>>

export const api = {
  // Files and folders.
  selectFiles: (): Answer<FileInfo[]> => call('SelectFiles'),
  getFileInfo: (path: string): Answer<FileInfo> => call('GetFileInfo', path),
  describeFiles: (paths: string[]): Answer<Described> => call('DescribeFiles', paths),
  selectInputFolder: (): Answer<string> => call('SelectInputFolder'),
  selectOutputDirectory: (): Answer<string> => call('SelectOutputDirectory'),
  openOutputFolder: (path: string): Answer => call('OpenOutputFolder', path),

  // Pairs, formats and options.
  getSupportedFormats: (): Answer<PairEntry[]> => call('GetSupportedFormats'),
  getFormats: (): Answer<FormatRecord[]> => call('GetFormats'),
  validateConversion: (from: string, to: string): Answer => call('ValidateConversion', from, to),
  getConversionOptions: (from: string, to: string): Answer<ConversionOption[]> => call('GetConversionOptions', from, to),

  // Tasks.
  startConversion: (request: ConversionRequest): Answer<{ taskId: string }> => call('StartConversion', request),
  getConversionProgress: (taskId: string): Answer<ConversionProgress> => call('GetConversionProgress', taskId),
  cancelConversion: (taskId: string): Answer => call('CancelConversion', taskId),
  getFileErrorDetails: (taskId: string, index: number): Answer<{ details?: string }> =>
    call('GetFileErrorDetails', taskId, index),

  // History: the Result carries the number of stored tasks beside the page's entries.
  getConversionHistory: (limit: number, offset: number): Promise<Result<HistoryAnswer> & { total?: number }> =>
    call('GetConversionHistory', limit, offset),
  clearConversionHistory: (): Answer => call('ClearConversionHistory'),
  deleteHistoryItem: (taskId: string): Answer => call('DeleteHistoryItem', taskId),

  // Presets.
  listPresets: (from: string, to: string): Answer<Preset[]> => call('ListPresets', from, to),
  savePreset: (name: string, from: string, to: string, options: Record<string, unknown>, replace: boolean): Answer<Preset> =>
    call('SavePreset', name, from, to, options, replace),
  renamePreset: (oldName: string, newName: string): Answer => call('RenamePreset', oldName, newName),
  deletePreset: (name: string): Answer => call('DeletePreset', name),
  applyPreset: (name: string): Answer<Preset> => call('ApplyPreset', name),
  exportPresets: (path: string): Answer<{ count: number }> => call('ExportPresets', path),
  importPresets: (path: string): Answer<{ count: number }> => call('ImportPresets', path),

  // The program.
  getAppInfo: (): Answer<AppInfo> => call('GetAppInfo'),
  checkForUpdates: (): Answer<UpdateInfo> => call('CheckForUpdates'),
  takeNotices: (): Answer<Notice[]> => call('TakeNotices'),
  getToolStatus: (): Answer<ToolStatus> => call('GetToolStatus'),
}
