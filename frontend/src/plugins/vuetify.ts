import '@mdi/font/css/materialdesignicons.css'
import 'vuetify/styles'
import { createVuetify } from 'vuetify'
import { aliases, mdi } from 'vuetify/iconsets/mdi'

export default createVuetify({
  icons: { defaultSet: 'mdi', aliases, sets: { mdi } },
  theme: {
    defaultTheme: 'customTheme',
    themes: {
      customTheme: {
        dark: false,
        colors: {
          primary: '#2196F3',
          secondary: '#FF9800',
          accent: '#4CAF50',
          error: '#F44336',
          warning: '#FFC107',
          info: '#00BCD4',
          success: '#4CAF50',
          background: '#F5F5F5',
        },
      },
    },
  },
})
