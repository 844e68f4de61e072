/** The update offer's and the settings section's own texts. */
export const UPDATE_TEXT = {
  checkFailed: 'Не удалось проверить обновления',
  noPendingHandle: 'Сначала проверьте наличие обновления',
  downloadFailed: 'Не удалось загрузить обновление',

  offerTitle: 'Доступно обновление',
  installedLabel: 'Установлена: ',
  newLabel: 'Новая: ',
  downloading: 'Загрузка обновления',
  hintBefore: 'Установщик скачается и запустится автоматически — приложение закроется на время установки.',
  hintInstalling: 'После загрузки запустится установщик, а приложение закроется само.',
  dismiss: 'Не напоминать',
  update: 'Обновить',
  updatingButton: (percent: number) => `Загрузка ${percent}%`,

  sectionHeading: 'Версия Solmarek для Windows',
  installedVersion: (version: string) => `Установлена версия ${version}`,
  versionPending: 'Проверка версии приложения',
  manualHint: 'Можно вручную проверить обновление, даже если раньше вы отказались от установки.',
  unavailableHere: 'Обновления в этой сборке недоступны.',
  checkButton: 'Проверить обновления',
  checkingButton: 'Проверяем…',
  resultAvailable: 'Найдена новая версия — открылось окно обновления.',
  resultCurrent: 'У вас установлена последняя версия Solmarek.',
  resultUnsupported: 'Проверка доступна только в приложении Solmarek для Windows.',
  resultErrorFallback: 'Не удалось проверить обновления. Повторите позже.',
} as const;
